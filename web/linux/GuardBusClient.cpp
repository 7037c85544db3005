#include "web/linux/GuardBusClient.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <iostream>
#include <string>
#include <utility>

namespace kelvara::web {

namespace {

constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

GuardAnswer refusalOf(const sd_bus_error& error) {
  const std::string name = error.name == nullptr ? "" : error.name;
  if (name == "org.kelvara.Guard.WrongPassword") return GuardAnswer::WrongPassword;
  if (name == "org.kelvara.Guard.TooSoon") return GuardAnswer::TooSoon;
  if (name == "org.kelvara.Guard.Invalid") return GuardAnswer::Invalid;
  if (name == SD_BUS_ERROR_UNKNOWN_METHOD) return GuardAnswer::Unsupported;
  return GuardAnswer::Unreachable;
}

std::string textOf(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// Each element of an array of structures of signature type (the variant holds "a" + type).
template <typename Read>
int readList(sd_bus_message* reply, const char* type, Read read) {
  const std::string array = std::string("a") + type;
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, array.c_str());
  if (result >= 0) result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, type);
  while (result > 0)
    result = read();
  if (result >= 0) result = sd_bus_message_exit_container(reply);
  if (result >= 0) result = sd_bus_message_exit_container(reply);
  return result;
}

// One of Overview's fields by its name; a field this page does not know is passed over, so that
// a newer guard's answer still reads.
int readEntry(sd_bus_message* reply, const std::string& key, GuardOverview& day) {
  const char* text = nullptr;
  const std::pair<const char*, std::uint32_t*> numbers[] = {{"budgetSeconds", &day.budgetSeconds},
                                                            {"remainingSeconds", &day.remainingSeconds},
                                                            {"extraSeconds", &day.extraSeconds},
                                                            {"requestId", &day.request.id},
                                                            {"requestMinutes", &day.request.minutes}};
  for (const auto& [name, number] : numbers)
    if (key == name) return sd_bus_message_read(reply, "v", "u", number);
  const std::pair<const char*, std::string*> texts[] = {{"day", &day.day},
                                                        {"pause", &day.pause},
                                                        {"countedBy", &day.countedBy},
                                                        {"requestState", &day.request.state},
                                                        {"requestFrom", &day.request.from},
                                                        {"requestAt", &day.request.at}};
  for (const auto& [name, field] : texts) {
    if (key != name) continue;
    const int result = sd_bus_message_read(reply, "v", "s", &text);
    if (result >= 0) *field = textOf(text);
    return result;
  }
  if (key == "plan") {
    const void* data = nullptr;
    std::size_t size = 0;
    int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_VARIANT, "au");
    if (result >= 0) result = sd_bus_message_read_array(reply, 'u', &data, &size);
    if (result >= 0) {
      const auto* minutes = static_cast<const std::uint32_t*>(data);
      day.plan.assign(minutes, minutes + size / sizeof(std::uint32_t));
      result = sd_bus_message_exit_container(reply);
    }
    return result;
  }
  if (key == "countedSessions")
    return readList(reply, "(ss)", [&] {
      const char* id = nullptr;
      const char* user = nullptr;
      const int result = sd_bus_message_read(reply, "(ss)", &id, &user);
      if (result > 0) day.countedSessions.push_back({textOf(id), textOf(user)});
      return result;
    });
  if (key == "exempt")
    return readList(reply, "(us)", [&] {
      GuardOverview::Account account;
      const int result = sd_bus_message_read(reply, "(us)", &account.uid, &text);
      account.name = textOf(text);
      if (result > 0) day.exempt.push_back(account);
      return result;
    });
  if (key == "restorations")
    return readList(reply, "(ssssu)", [&] {
      const char* kind = nullptr;
      const char* detail = nullptr;
      const char* first = nullptr;
      const char* last = nullptr;
      std::uint32_t times = 0;
      const int result = sd_bus_message_read(reply, "(ssssu)", &kind, &detail, &first, &last, &times);
      if (result > 0)
        day.restorations.push_back({textOf(kind), textOf(detail), textOf(first), textOf(last), times});
      return result;
    });
  return sd_bus_message_skip(reply, "v");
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

std::optional<GuardOverview> GuardBusClient::overview() {
  std::lock_guard lock(mutex_);
  sd_bus_message* reply = nullptr;
  if (send(newCall("Overview"), &reply) != GuardAnswer::Done) return std::nullopt;
  GuardOverview day;
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
  while (result > 0) {
    result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (result <= 0) break;
    const char* key = nullptr;
    result = sd_bus_message_read(reply, "s", &key);
    if (result >= 0) result = readEntry(reply, key == nullptr ? "" : key, day);
    if (result >= 0) result = sd_bus_message_exit_container(reply);
  }
  sd_bus_message_unref(reply);
  if (result < 0) return std::nullopt;
  return day;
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

// UnpairToken(s token): the guard's call that ends the token's own pairing; a guard without it
// answers that it has no such method.
GuardAnswer GuardBusClient::unpairToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  sd_bus_message* request = newCall("UnpairToken");
  if (request != nullptr && sd_bus_message_append(request, "s", token.c_str()) < 0)
    request = sd_bus_message_unref(request);
  return send(request);
}

}  // namespace kelvara::web
