#include "guard/LogindSessions.h"

#include "guard/SystemBus.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>

namespace kelvara::guard {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// What logind says when a session comes or goes (the manager's signals), when a session's Active
// or LockedHint changes, and when logind itself starts again.
constexpr const char* kChanges[] = {
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager'",
    "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
    "member='PropertiesChanged',path_namespace='/org/freedesktop/login1/session',"
    "arg0='org.freedesktop.login1.Session'",
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.login1'",
};
// Asked again in any case this often: a change that was never said is counted wrong no longer.
constexpr std::int64_t kAskAgainMs = 30000;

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

int noteChange(sd_bus_message* /*message*/, void* changed, sd_bus_error* /*error*/) {
  *static_cast<bool*>(changed) = true;
  return 0;
}

}  // namespace

LogindSessions::LogindSessions(std::function<std::int64_t()> nowMs, std::ostream& log)
    : nowMs_(std::move(nowMs)), report_(log) {}

LogindSessions::~LogindSessions() {
  disconnect();
}

void LogindSessions::disconnect() {
  for (sd_bus_slot* match : matches_)
    sd_bus_slot_unref(match);
  matches_.clear();
  bus_ = sd_bus_flush_close_unref(bus_);
}

// The matches are in place before the first question, so that no change falls between the two.
bool LogindSessions::connect() {
  if (bus_ != nullptr) return true;
  std::string problem;
  bus_ = openSystemBus(problem);
  if (bus_ == nullptr) {
    report_.set(problem);
    return false;
  }
  for (const char* rule : kChanges) {
    sd_bus_slot* match = nullptr;
    if (const int result = sd_bus_add_match(bus_, &match, rule, noteChange, &changed_); result < 0) {
      report_.set(std::string("cannot hear logind's changes: ") + errorText(result));
      disconnect();
      return false;
    }
    matches_.push_back(match);
  }
  changed_ = true;
  return true;
}

std::vector<CountedSession> LogindSessions::counted() {
  if (!connect()) return lastCounted_;
  int result = 0;
  while ((result = sd_bus_process(bus_, nullptr)) > 0) {
  }
  if (result < 0) {
    report_.set(std::string("the system bus went away: ") + errorText(result));
    disconnect();
    return lastCounted_;
  }
  if (changed_ || nowMs_() - askedAtMs_ >= kAskAgainMs) {
    // A change heard during the questions is asked about at the next second, and so is a logind
    // that did not answer.
    changed_ = false;
    askedAtMs_ = nowMs_();
    if (!ask()) changed_ = true;
  }
  return lastCounted_;
}

bool LogindSessions::ask() {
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
    return false;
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
  return true;
}

}  // namespace kelvara::guard
