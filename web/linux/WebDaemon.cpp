#include "web/linux/WebDaemon.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <csignal>
#include <cstring>

namespace kelvara::web {

namespace {

constexpr std::uint64_t kSecondUs = 1'000'000;

}  // namespace

WebDaemon::WebDaemon(WebApi& api, LiveToday& live) : api_(api), live_(live) {}

WebDaemon::~WebDaemon() {
  sd_event_source_unref(tick_);
  sd_bus_slot_unref(changed_);
  sd_bus_flush_close_unref(bus_);
  sd_event_unref(event_);
}

bool WebDaemon::start(std::string& problem) {
  int result = sd_event_default(&event_);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  // Blocked in every thread started after this, so that only the loop hears them.
  if (result >= 0) result = -pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  if (result >= 0) result = sd_event_add_signal(event_, nullptr, SIGTERM, nullptr, nullptr);
  if (result >= 0) result = sd_event_add_signal(event_, nullptr, SIGINT, nullptr, nullptr);
  if (result < 0) {
    problem = std::string("no event loop: ") + std::strerror(-result);
    return false;
  }
  bus_ = guard::openSystemBus(problem);
  if (bus_ == nullptr) return false;
  // Only the guard's own signal: the bus matches the name's owner, not whoever says it.
  result = sd_bus_match_signal(bus_, &changed_, guard::GuardBus::kName, guard::GuardBus::kPath,
                               guard::GuardBus::kInterface, "Changed", &WebDaemon::onChanged, this);
  if (result >= 0) result = sd_bus_attach_event(bus_, event_, SD_EVENT_PRIORITY_NORMAL);
  // A lost bus ends the loop: systemd starts the page again.
  if (result >= 0) result = sd_bus_set_exit_on_disconnect(bus_, 1);
  if (result >= 0)
    result = sd_event_add_time_relative(event_, &tick_, CLOCK_MONOTONIC, 0, kSecondUs / 10,
                                        &WebDaemon::onTick, this);
  if (result >= 0) result = sd_event_source_set_enabled(tick_, SD_EVENT_ON);
  if (result < 0) {
    problem = std::string("no signal from the guard: ") + std::strerror(-result);
    return false;
  }
  return true;
}

int WebDaemon::run() {
  const int result = sd_event_loop(event_);
  live_.close();
  return result;
}

int WebDaemon::onChanged(sd_bus_message*, void* self, sd_bus_error*) {
  static_cast<WebDaemon*>(self)->tell();
  return 0;
}

int WebDaemon::onTick(sd_event_source* source, std::uint64_t usec, void* self) {
  static_cast<WebDaemon*>(self)->tell();
  sd_event_source_set_time(source, usec + kSecondUs);
  sd_event_source_set_enabled(source, SD_EVENT_ON);
  return 0;
}

// Nobody listening, nothing to ask: the guard is not called each second for nobody.
void WebDaemon::tell() {
  if (!live_.listened()) return;
  if (const auto shown = api_.today()) live_.publish(*shown);
}

}  // namespace kelvara::web
