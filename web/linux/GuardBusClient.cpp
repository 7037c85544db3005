#include "web/linux/GuardBusClient.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <iostream>

namespace kelvara::web {

namespace {

constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

GuardAnswer refusalOf(const sd_bus_error& error) {
  const std::string name = error.name == nullptr ? "" : error.name;
  if (name == "org.kelvara.Guard.WrongPassword") return GuardAnswer::WrongPassword;
  if (name == "org.kelvara.Guard.TooSoon") return GuardAnswer::TooSoon;
  if (name == "org.kelvara.Guard.Invalid") return GuardAnswer::Invalid;
  return GuardAnswer::Unreachable;
}

}  // namespace

GuardBusClient::GuardBusClient() = default;

GuardBusClient::~GuardBusClient() {
  sd_bus_flush_close_unref(bus_);
}

sd_bus* GuardBusClient::bus() {
  if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) return bus_;
  bus_ = sd_bus_flush_close_unref(bus_);
  std::string problem;
  bus_ = guard::openSystemBus(problem);
  if (bus_ == nullptr) std::cerr << "kelvara-web: no system bus: " << problem << std::endl;
  return bus_;
}

sd_bus_message* GuardBusClient::newCall(const char* member) {
  sd_bus* connection = bus();
  if (connection == nullptr) return nullptr;
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(connection, &request, guard::GuardBus::kName,
                                              guard::GuardBus::kPath, guard::GuardBus::kInterface, member);
  if (result >= 0) result = sd_bus_message_set_auto_start(request, 0);
  if (result < 0) return sd_bus_message_unref(request);
  return request;
}

GuardAnswer GuardBusClient::send(sd_bus_message* request, sd_bus_message** reply) {
  if (request == nullptr) return GuardAnswer::Unreachable;
  sd_bus_message* answer = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result = sd_bus_call(bus_, request, kCallTimeoutUs, &error, &answer);
  sd_bus_message_unref(request);
  GuardAnswer outcome = GuardAnswer::Done;
  if (result < 0) outcome = refusalOf(error);
  // Said once when the guard goes and once when it is back, not at every second's question.
  const bool gone = outcome == GuardAnswer::Unreachable;
  if (gone && !saidGone_)
    std::cerr << "kelvara-web: the guard does not answer: "
              << (error.message != nullptr ? error.message : std::strerror(-result)) << std::endl;
  else if (!gone && saidGone_)
    std::cerr << "kelvara-web: the guard answers again" << std::endl;
  saidGone_ = gone;
  sd_bus_error_free(&error);
  if (reply != nullptr && outcome == GuardAnswer::Done)
    *reply = answer;
  else
    sd_bus_message_unref(answer);
  return outcome;
}

GuardAnswer GuardBusClient::check(const std::string& token) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("Check");
  if (request != nullptr && sd_bus_message_append(request, "s", token.c_str()) < 0)
    request = sd_bus_message_unref(request);
  return send(request);
}

std::optional<GuardToday> GuardBusClient::today() {
  std::lock_guard lock(mutex_);
  sd_bus_message* reply = nullptr;
  if (send(newCall("Today"), &reply) != GuardAnswer::Done) return std::nullopt;
  GuardToday today;
  int paused = 0, exempt = 0;
  const char* state = nullptr;
  const int result = sd_bus_message_read(reply, "ubbus", &today.remainingSeconds, &paused, &exempt,
                                         &today.requestId, &state);
  if (result >= 0) {
    today.paused = paused != 0;
    today.requestState = state == nullptr ? "" : state;
  }
  sd_bus_message_unref(reply);
  if (result < 0) return std::nullopt;
  return today;
}

std::optional<std::string> GuardBusClient::status() {
  std::lock_guard lock(mutex_);
  sd_bus_message* reply = nullptr;
  if (send(newCall("Status"), &reply) != GuardAnswer::Done) return std::nullopt;
  const char* text = nullptr;
  const int result = sd_bus_message_read(reply, "s", &text);
  std::optional<std::string> status;
  if (result >= 0 && text != nullptr) status = text;
  sd_bus_message_unref(reply);
  return status;
}

std::optional<std::vector<std::uint32_t>> GuardBusClient::plan() {
  std::lock_guard lock(mutex_);
  sd_bus_message* reply = nullptr;
  if (send(newCall("Plan"), &reply) != GuardAnswer::Done) return std::nullopt;
  const void* data = nullptr;
  std::size_t size = 0;
  const int result = sd_bus_message_read_array(reply, 'u', &data, &size);
  std::optional<std::vector<std::uint32_t>> plan;
  if (result >= 0) {
    const auto* minutes = static_cast<const std::uint32_t*>(data);
    plan.emplace(minutes, minutes + size / sizeof(std::uint32_t));
  }
  sd_bus_message_unref(reply);
  return plan;
}

std::optional<std::vector<GuardDay>> GuardBusClient::history(std::uint32_t days) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("History");
  if (request != nullptr && sd_bus_message_append(request, "u", days) < 0)
    request = sd_bus_message_unref(request);
  sd_bus_message* reply = nullptr;
  if (send(request, &reply) != GuardAnswer::Done) return std::nullopt;
  std::vector<GuardDay> kept;
  int result = sd_bus_message_enter_container(reply, 'a', "(suuuu)");
  while (result > 0) {
    GuardDay day;
    const char* name = nullptr;
    result = sd_bus_message_read(reply, "(suuuu)", &name, &day.budgetSeconds, &day.usedSeconds,
                                 &day.restorations, &day.extraSeconds);
    if (result > 0) {
      day.day = name == nullptr ? "" : name;
      kept.push_back(day);
    }
  }
  sd_bus_message_unref(reply);
  if (result < 0) return std::nullopt;
  return kept;
}

GuardAnswer GuardBusClient::give(const std::string& token, std::uint32_t minutes) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("Give");
  if (request != nullptr && sd_bus_message_append(request, "su", token.c_str(), minutes) < 0)
    request = sd_bus_message_unref(request);
  return send(request);
}

GuardAnswer GuardBusClient::refuse(const std::string& token) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("Refuse");
  if (request != nullptr && sd_bus_message_append(request, "s", token.c_str()) < 0)
    request = sd_bus_message_unref(request);
  return send(request);
}

GuardAnswer GuardBusClient::pauseDay(const std::string& token) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("PauseDay");
  if (request != nullptr && sd_bus_message_append(request, "s", token.c_str()) < 0)
    request = sd_bus_message_unref(request);
  return send(request);
}

GuardAnswer GuardBusClient::resume() {
  std::lock_guard lock(mutex_);
  return send(newCall("Resume"));
}

GuardAnswer GuardBusClient::setPlan(const std::string& token, std::uint32_t minutes,
                                    const std::vector<std::uint32_t>& weekdays) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("SetPlan");
  if (request != nullptr && (sd_bus_message_append(request, "su", token.c_str(), minutes) < 0 ||
                             sd_bus_message_append_array(request, 'u', weekdays.data(),
                                                         weekdays.size() * sizeof(std::uint32_t)) < 0))
    request = sd_bus_message_unref(request);
  return send(request);
}

}  // namespace kelvara::web
