#include "guard/linux/LogindSessions.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <utility>

namespace kelvara::guard {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// What logind says when a session comes or goes (the manager's signals), when a session's
// properties change, and when logind itself starts again.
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
// A session that logind was asked to end and that still stands is asked for again after this.
constexpr std::int64_t kEndAgainMs = 5000;
constexpr std::size_t kEndsRemembered = 256;
// A question logind has not answered by then is given up and asked again.
constexpr std::uint64_t kAnswerWithinUs = 5'000'000;

// From a session's properties: whether it is a user's own (not a greeter's, a lock screen's or a
// background service's), and whether it is active.
bool userSession(sd_bus_message* properties, bool& isActive) {
  int active = 0;
  std::string kind;
  if (sd_bus_message_enter_container(properties, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  while (sd_bus_message_enter_container(properties, SD_BUS_TYPE_DICT_ENTRY, "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(properties, "s", &name) < 0) return false;
    int result = 0;
    if (std::strcmp(name, "Active") == 0) {
      result = sd_bus_message_read(properties, "v", "b", &active);
    } else if (std::strcmp(name, "Class") == 0) {
      const char* text = nullptr;
      result = sd_bus_message_read(properties, "v", "s", &text);
      if (result >= 0 && text != nullptr) kind = text;
    } else {
      result = sd_bus_message_skip(properties, "v");
    }
    if (result < 0 || sd_bus_message_exit_container(properties) < 0) return false;
  }
  isActive = active != 0;
  return kind == "user";
}

std::string failure(sd_bus_message* reply) {
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  return error != nullptr && error->message != nullptr ? error->message : "no answer";
}

}  // namespace

struct LogindSessions::Question {
  LogindSessions* owner = nullptr;
  UserSession session;
  sd_bus_slot* call = nullptr;
};

LogindSessions::LogindSessions(std::function<std::int64_t()> nowMs, std::ostream& log)
    : nowMs_(std::move(nowMs)), report_(log) {}

LogindSessions::~LogindSessions() {
  detach();
}

int LogindSessions::attach(sd_bus* bus) {
  detach();
  bus_ = sd_bus_ref(bus);
  for (const char* rule : kChanges) {
    sd_bus_slot* match = nullptr;
    if (const int result =
            sd_bus_add_match_async(bus_, &match, rule, &LogindSessions::onChange, nullptr, this);
        result < 0) {
      report_.set(std::string("cannot hear logind's changes: ") + std::strerror(-result));
      detach();
      return result;
    }
    matches_.push_back(match);
  }
  changed_ = true;
  return 0;
}

// The questions still out are called off: their answers must not make a round of their own.
void LogindSessions::dropQuestions() {
  for (auto& question : questions_)
    sd_bus_slot_unref(question->call);
  questions_.clear();
  unanswered_ = 0;
}

void LogindSessions::endRound() {
  listCall_ = sd_bus_slot_unref(listCall_);
  dropQuestions();
  asking_ = false;
}

void LogindSessions::detach() {
  endRound();
  for (sd_bus_slot* match : matches_)
    sd_bus_slot_unref(match);
  matches_.clear();
  bus_ = sd_bus_unref(bus_);
}

const std::vector<UserSession>& LogindSessions::sessions() {
  if (bus_ != nullptr && !asking_ && (changed_ || nowMs_() - askedAtMs_ >= kAskAgainMs)) ask();
  return lastGiven_;
}

void LogindSessions::terminate(const std::string& id) {
  if (bus_ == nullptr) return;
  const std::int64_t now = nowMs_();
  if (const auto done = terminatedAtMs_.find(id);
      done != terminatedAtMs_.end() && now - done->second < kEndAgainMs)
    return;
  if (terminatedAtMs_.size() > kEndsRemembered) terminatedAtMs_.clear();
  terminatedAtMs_[id] = now;
  // Not waited for: logind's answer changes nothing, the session's end is heard as a change.
  const int result = sd_bus_call_method_async(bus_, nullptr, kLogind, "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "TerminateSession", nullptr,
                                              nullptr, "s", id.c_str());
  if (result < 0) {
    report_.set("cannot ask logind to end session " + id + ": " + std::strerror(-result));
  } else {
    changed_ = true;
  }
}

int LogindSessions::onChange(sd_bus_message* /*message*/, void* self, sd_bus_error* /*error*/) {
  static_cast<LogindSessions*>(self)->changed_ = true;
  return 0;
}

void LogindSessions::ask() {
  endRound();
  // A change heard while the questions are out is asked about in the next round.
  changed_ = false;
  askedAtMs_ = nowMs_();
  sd_bus_message* call = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &call, kLogind, "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", "ListSessions");
  if (result >= 0)
    result = sd_bus_call_async(bus_, &listCall_, call, &LogindSessions::onList, this, kAnswerWithinUs);
  sd_bus_message_unref(call);
  if (result < 0) {
    report_.set(std::string("cannot ask logind for its sessions: ") + std::strerror(-result));
    changed_ = true;
    return;
  }
  asking_ = true;
}

int LogindSessions::onList(sd_bus_message* reply, void* self, sd_bus_error* /*error*/) {
  auto& sessions = *static_cast<LogindSessions*>(self);
  if (sd_bus_message_is_method_error(reply, nullptr)) {
    sessions.report_.set("cannot list logind's sessions: " + failure(reply) +
                         ": the sessions it last gave still count");
    sessions.asking_ = false;
    sessions.changed_ = true;
    return 0;
  }
  sessions.round_.clear();
  sessions.roundFailed_ = false;
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(susso)");
  while (result > 0) {
    const char* id = nullptr;
    const char* user = nullptr;
    const char* seat = nullptr;
    const char* path = nullptr;
    std::uint32_t uid = 0;
    result = sd_bus_message_read(reply, "(susso)", &id, &uid, &user, &seat, &path);
    if (result <= 0) break;
    auto question = std::make_unique<Question>();
    question->owner = &sessions;
    question->session = {id, user, uid, false};
    // A session that ends between the list and its question is simply not counted.
    if (sd_bus_call_method_async(sessions.bus_, &question->call, kLogind, path,
                                 "org.freedesktop.DBus.Properties", "GetAll", &LogindSessions::onSession,
                                 question.get(), "s", kSessionInterface) >= 0) {
      ++sessions.unanswered_;
      sessions.questions_.push_back(std::move(question));
    }
  }
  if (result < 0) {
    sessions.report_.set(std::string("logind's list of sessions does not read: ") + std::strerror(-result));
    sessions.dropQuestions();
    sessions.asking_ = false;
    sessions.changed_ = true;
    return 0;
  }
  if (sessions.unanswered_ == 0) {
    sessions.report_.clear();
    sessions.lastGiven_.clear();
    sessions.asking_ = false;
  }
  return 0;
}

int LogindSessions::onSession(sd_bus_message* reply, void* asked, sd_bus_error* /*error*/) {
  auto& question = *static_cast<Question*>(asked);
  auto& sessions = *question.owner;
  const bool unanswered = sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NO_REPLY) ||
                          sd_bus_message_is_method_error(reply, SD_BUS_ERROR_TIMEOUT) ||
                          sd_bus_message_is_method_error(reply, SD_BUS_ERROR_DISCONNECTED);
  // A session that logind did not answer for is not one that ended: the round says nothing.
  if (unanswered) sessions.roundFailed_ = true;
  if (!sd_bus_message_is_method_error(reply, nullptr) && userSession(reply, question.session.active))
    sessions.round_.push_back(question.session);
  if (--sessions.unanswered_ > 0) return 0;
  sessions.asking_ = false;
  if (sessions.roundFailed_) {
    sessions.report_.set("logind did not answer for its sessions: the sessions it last gave still count");
    sessions.changed_ = true;
    return 0;
  }
  sessions.report_.clear();
  sessions.lastGiven_ = sessions.round_;
  return 0;
}

}  // namespace kelvara::guard
