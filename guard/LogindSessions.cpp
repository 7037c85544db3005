#include "guard/LogindSessions.h"

#include "guard/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <ostream>

namespace kelvara::guard {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

struct Listed {
  std::string id;
  std::string user;
  std::string path;
};

std::string errorText(int result) {
  return std::strerror(-result);
}

// From a session's properties: a user's own (not a greeter's, a lock screen's or a background
// service's), Active and not LockedHint.
bool countedSession(sd_bus_message* properties) {
  int active = 0;
  int locked = 0;
  std::string kind;
  if (sd_bus_message_enter_container(properties, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(properties, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(properties, "s", &name) < 0) return false;
    int result = 0;
    if (std::strcmp(name, "Active") == 0) {
      result = sd_bus_message_read(properties, "v", "b", &active);
    } else if (std::strcmp(name, "LockedHint") == 0) {
      result = sd_bus_message_read(properties, "v", "b", &locked);
    } else if (std::strcmp(name, "Class") == 0) {
      const char* text = nullptr;
      result = sd_bus_message_read(properties, "v", "s", &text);
      if (result >= 0 && text != nullptr) kind = text;
    } else {
      result = sd_bus_message_skip(properties, "v");
    }
    if (result < 0 || sd_bus_message_exit_container(properties) < 0) return false;
  }
  return kind == "user" && active && !locked;
}

}  // namespace

LogindSessions::LogindSessions(std::ostream& log) : report_(log) {}

LogindSessions::~LogindSessions() {
  disconnect();
}

void LogindSessions::disconnect() {
  bus_ = sd_bus_flush_close_unref(bus_);
}

bool LogindSessions::connect() {
  if (bus_ != nullptr) return true;
  std::string problem;
  bus_ = openSystemBus(problem);
  if (bus_ == nullptr) report_.set(problem);
  return bus_ != nullptr;
}

std::vector<CountedSession> LogindSessions::counted() {
  if (!connect()) return lastCounted_;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int result = sd_bus_call_method(bus_, kLogind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "ListSessions", &error, &reply, "");
  std::vector<Listed> listed;
  if (result >= 0) result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(susso)");
  while (result > 0) {
    const char* id = nullptr;
    const char* user = nullptr;
    const char* seat = nullptr;
    const char* path = nullptr;
    std::uint32_t uid = 0;
    result = sd_bus_message_read(reply, "(susso)", &id, &uid, &user, &seat, &path);
    if (result > 0) listed.push_back({id, user, path});
  }
  sd_bus_message_unref(reply);
  if (result < 0) {
    report_.set(std::string("cannot list logind's sessions: ") +
                (sd_bus_error_is_set(&error) ? error.message : errorText(result).c_str()));
    sd_bus_error_free(&error);
    disconnect();
    return lastCounted_;
  }
  std::vector<CountedSession> counted;
  for (const auto& session : listed) {
    // One question a session: a session that ended between the list and the question is simply
    // not counted.
    sd_bus_message* properties = nullptr;
    if (sd_bus_call_method(bus_, kLogind, session.path.c_str(), "org.freedesktop.DBus.Properties", "GetAll",
                           &error, &properties, "s", kSessionInterface) >= 0 &&
        countedSession(properties))
      counted.push_back({session.id, session.user});
    sd_bus_message_unref(properties);
    sd_bus_error_free(&error);
  }
  report_.clear();
  lastCounted_ = counted;
  return counted;
}

}  // namespace kelvara::guard
