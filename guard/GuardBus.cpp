#include "guard/GuardBus.h"

#include "guard/GuardService.h"
#include "guard/SystemBus.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

namespace kelvara::guard {

namespace {

constexpr std::int64_t kReconnectMs = 10000;
constexpr const char* kWrongPassword = "org.kelvara.Guard.WrongPassword";
constexpr const char* kTooSoon = "org.kelvara.Guard.TooSoon";

GuardBus& of(void* self) {
  return *static_cast<GuardBus*>(self);
}

int refusal(GuardService::Answer answer, sd_bus_error* error) {
  switch (answer) {
    case GuardService::Answer::Accepted:
      return 0;
    case GuardService::Answer::WrongPassword:
      return sd_bus_error_set(error, kWrongPassword, "the password is not the parent's");
    case GuardService::Answer::TooSoon:
      return sd_bus_error_set(error, kTooSoon, "too soon after a wrong password: try again later");
  }
  return 0;
}

// A refusal set in the error is sent by sd-bus itself when the handler returns it.
int replyUnlessRefused(sd_bus_message* message, int refused) {
  return refused < 0 ? refused : sd_bus_reply_method_return(message, "");
}

}  // namespace

GuardBus::GuardBus(GuardService& service, std::function<std::int64_t()> nowMs, std::ostream& log)
    : service_(service), nowMs_(std::move(nowMs)), report_(log) {}

GuardBus::~GuardBus() {
  disconnect();
}

void GuardBus::disconnect() {
  pauser_ = sd_bus_track_unref(pauser_);
  object_ = sd_bus_slot_unref(object_);
  bus_ = sd_bus_flush_close_unref(bus_);
}

bool GuardBus::connect() {
  if (bus_ != nullptr) return true;
  if (nowMs_() < nextConnectMs_) return false;
  nextConnectMs_ = nowMs_() + kReconnectMs;
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Pause", "s", "", &GuardBus::onPause, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Resume", "", "", &GuardBus::onResume, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Saved", "s", "", &GuardBus::onSaved, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Status", "", "s", &GuardBus::onStatus, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  std::string problem;
  bus_ = openSystemBus(problem);
  int result = bus_ == nullptr ? -ENOTCONN : 0;
  if (result >= 0) result = sd_bus_add_object_vtable(bus_, &object_, kPath, kInterface, kVtable, this);
  if (result >= 0) result = sd_bus_request_name(bus_, kName, 0);
  if (result < 0) {
    report_.set(problem.empty() ? std::string("cannot take the name ") + kName + " on the system bus: " +
                                      std::strerror(-result) + ": the parent's pauses are not heard"
                                : problem + ": the parent's pauses are not heard");
    disconnect();
    return false;
  }
  report_.clear();
  return true;
}

int GuardBus::onPause(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  const auto answer = bus.service_.pause(password);
  if (answer == GuardService::Answer::Accepted) {
    // The pause lasts while the program that asked for it is on the bus: killed, it ends.
    bus.pauser_ = sd_bus_track_unref(bus.pauser_);
    if (sd_bus_track_new(bus.bus_, &bus.pauser_, &GuardBus::onPauserGone, self) >= 0)
      sd_bus_track_add_sender(bus.pauser_, message);
  }
  return replyUnlessRefused(message, refusal(answer, error));
}

int GuardBus::onPauserGone(sd_bus_track* /*track*/, void* self) {
  auto& bus = of(self);
  bus.pauser_ = sd_bus_track_unref(bus.pauser_);
  bus.service_.resume("the program that paused has gone");
  return 0;
}

int GuardBus::onResume(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
  auto& bus = of(self);
  bus.service_.resume("the parent's program resumed");
  return replyUnlessRefused(message, 0);
}

int GuardBus::onSaved(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  return replyUnlessRefused(message, refusal(bus.service_.saved(password), error));
}

int GuardBus::onStatus(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
  return sd_bus_reply_method_return(message, "s", of(self).service_.status().c_str());
}

void GuardBus::serveUntil(std::int64_t deadlineMs, const volatile int& stop) {
  while (!stop) {
    if (connect()) {
      int result = 0;
      while ((result = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (result < 0) {
        report_.set(std::string("the system bus went away: ") + std::strerror(-result));
        if (service_.paused()) service_.resume("the bus went away");
        disconnect();
        continue;
      }
    }
    if (!service_.paused()) pauser_ = sd_bus_track_unref(pauser_);
    const std::int64_t left = deadlineMs - nowMs_();
    if (left <= 0) return;
    if (bus_ != nullptr) {
      sd_bus_wait(bus_, static_cast<std::uint64_t>(left) * 1000);
    } else {
      const timespec pause{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
      ::nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace kelvara::guard
