#include "guard/linux/LogindSessions.h"

#include "guard/PrintableText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

namespace kelvara::guard {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr const char* kBusDriver = "org.freedesktop.DBus";

struct Match {
  const char* rule;
  sd_bus_message_handler_t handler;
};
// A question logind has not answered by then is given up and asked again later.
constexpr std::uint64_t kAnswerWithinUs = 5'000'000;

using Properties = LogindSessionTable::Properties;
using Question = LogindSessionTable::Question;

// The properties that decide a session's count, from a{sv}; the others are passed over.
bool readProperties(sd_bus_message* message, Properties& properties) {
  if (sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return false;
    int result = 0;
    if (std::strcmp(name, "Active") == 0) {
      int active = 0;
      result = sd_bus_message_read(message, "v", "b", &active);
      if (result >= 0) properties.active = active != 0;
    } else if (std::strcmp(name, "Class") == 0 || std::strcmp(name, "Name") == 0) {
      const char* text = nullptr;
      result = sd_bus_message_read(message, "v", "s", &text);
      if (result >= 0 && text != nullptr) (name[0] == 'C' ? properties.kind : properties.user) = text;
    } else if (std::strcmp(name, "User") == 0) {
      std::uint32_t uid = 0;
      const char* path = nullptr;
      result = sd_bus_message_read(message, "v", "(uo)", &uid, &path);
      if (result >= 0) properties.uid = uid;
    } else {
      result = sd_bus_message_skip(message, "v");
    }
    if (result < 0 || sd_bus_message_exit_container(message) < 0) return false;
  }
  return entered >= 0 && sd_bus_message_exit_container(message) >= 0;
}

bool readList(sd_bus_message* reply, std::vector<LogindSessionTable::Listed>& sessions) {
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(susso)");
  while (result > 0) {
    const char* id = nullptr;
    const char* user = nullptr;
    const char* seat = nullptr;
    const char* path = nullptr;
    std::uint32_t uid = 0;
    result = sd_bus_message_read(reply, "(susso)", &id, &uid, &user, &seat, &path);
    if (result > 0) sessions.push_back({id, path, user, uid});
  }
  return result >= 0 && sd_bus_message_exit_container(reply) >= 0;
}

// On one line of the journal.
std::string failure(sd_bus_message* reply) {
  const sd_bus_error* error = sd_bus_message_get_error(reply);
  return error != nullptr && error->message != nullptr ? printable(error->message) : "no answer";
}

}  // namespace

struct LogindSessions::Call {
  LogindSessions* owner = nullptr;
  Question question;
  sd_bus_slot* slot = nullptr;
};

LogindSessions::LogindSessions(std::function<std::int64_t()> nowMs, std::ostream& log)
    : nowMs_(std::move(nowMs)), log_(log), listReport_(log), answerReport_(log) {}

LogindSessions::~LogindSessions() {
  detach();
}

int LogindSessions::attach(sd_bus* bus) {
  detach();
  bus_ = sd_bus_ref(bus);
  // What logind says when a session comes or goes, when a session's properties change, and when
  // logind itself starts again or ends.
  const Match matches[] = {
      {"type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
       "interface='org.freedesktop.login1.Manager',member='SessionNew'",
       &LogindSessions::onSessionNew},
      {"type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
       "interface='org.freedesktop.login1.Manager',member='SessionRemoved'",
       &LogindSessions::onSessionRemoved},
      {"type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
       "member='PropertiesChanged',path_namespace='/org/freedesktop/login1/session',"
       "arg0='org.freedesktop.login1.Session'",
       &LogindSessions::onPropertiesChanged},
      {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
       "member='NameOwnerChanged',arg0='org.freedesktop.login1'",
       &LogindSessions::onOwnerChanged},
  };
  for (const auto& [rule, handler] : matches) {
    sd_bus_slot* match = nullptr;
    if (const int result = sd_bus_add_match_async(bus_, &match, rule, handler, nullptr, this); result < 0) {
      listReport_.set(std::string("cannot hear logind's changes: ") + std::strerror(-result));
      detach();
      return result;
    }
    matches_.push_back(match);
  }
  // Asked at the next second, after the matches on the same connection: nothing logind says
  // after its list is missed.
  table_.restart(nowMs_());
  return 0;
}

// The questions still out are called off: their answers must not come to a table that forgot them.
void LogindSessions::callOff() {
  for (auto& [number, call] : calls_)
    sd_bus_slot_unref(call->slot);
  calls_.clear();
  table_.callOff();
}

void LogindSessions::detach() {
  callOff();
  for (sd_bus_slot* match : matches_)
    sd_bus_slot_unref(match);
  matches_.clear();
  logind_.clear();
  bus_ = sd_bus_unref(bus_);
}

const std::vector<UserSession>& LogindSessions::sessions() {
  if (bus_ != nullptr) ask();
  return table_.sessions();
}

void LogindSessions::terminate(const UserSession& session) {
  if (bus_ == nullptr) return;
  const auto ending = table_.end(session.id, nowMs_());
  if (ending == LogindSessionTable::Ending::Held) return;
  if (ending == LogindSessionTable::Ending::First)
    log_ << "kelvara-guard: the time is up while an exempt account is logged on: ending session "
         << printable(session.id) << " of " << printable(session.user) << std::endl;
  ask();
}

// Sends what the table says is due, as far as it allows; never waits for an answer.
void LogindSessions::ask() {
  const std::int64_t now = nowMs_();
  while (bus_ != nullptr) {
    const auto question = table_.next(now);
    if (!question) return;
    sd_bus_message* message = nullptr;
    int result = 0;
    switch (question->kind) {
      case Question::Kind::List:
        result =
            sd_bus_message_new_method_call(bus_, &message, kLogind, kManagerPath, kManager, "ListSessions");
        break;
      case Question::Kind::Properties:
        result = sd_bus_message_new_method_call(bus_, &message, kLogind, question->path.c_str(),
                                                "org.freedesktop.DBus.Properties", "GetAll");
        if (result >= 0) result = sd_bus_message_append(message, "s", kSessionInterface);
        break;
      case Question::Kind::Terminate:
        result = sd_bus_message_new_method_call(bus_, &message, kLogind, kManagerPath, kManager,
                                                "TerminateSession");
        if (result >= 0) result = sd_bus_message_append(message, "s", question->id.c_str());
        break;
    }
    auto call = std::make_unique<Call>();
    call->owner = this;
    call->question = *question;
    if (result >= 0)
      result = sd_bus_call_async(bus_, &call->slot, message, &LogindSessions::onAnswer, call.get(),
                                 kAnswerWithinUs);
    sd_bus_message_unref(message);
    if (result < 0) {
      const std::string why = std::strerror(-result);
      if (question->kind == Question::Kind::Terminate)
        log_ << "kelvara-guard: cannot ask logind to end session " << printable(question->id) << ": " << why
             << std::endl;
      else if (question->kind == Question::Kind::List)
        listReport_.set("cannot ask logind for its sessions: " + why +
                        ": the sessions it last gave still count");
      else
        answerReport_.set("cannot ask logind for a session: " + why +
                          ": what it last said of it still counts");
      table_.failed(question->number, now);
      continue;
    }
    calls_[question->number] = std::move(call);
  }
}

int LogindSessions::onAnswer(sd_bus_message* reply, void* asked, sd_bus_error* /*error*/) {
  auto& sessions = *static_cast<Call*>(asked)->owner;
  const auto found = sessions.calls_.find(static_cast<Call*>(asked)->question.number);
  if (found == sessions.calls_.end()) return 0;
  // sd-bus holds the slot while this runs.
  std::unique_ptr<Call> call = std::move(found->second);
  sessions.calls_.erase(found);
  sd_bus_slot_unref(call->slot);
  sessions.answered(*call, reply);
  sessions.ask();
  return 0;
}

void LogindSessions::answered(Call& call, sd_bus_message* reply) {
  const Question& question = call.question;
  const std::int64_t now = nowMs_();
  const bool error = sd_bus_message_is_method_error(reply, nullptr);
  switch (question.kind) {
    case Question::Kind::List: {
      std::vector<LogindSessionTable::Listed> listed;
      if (error) {
        listReport_.set("cannot list logind's sessions: " + failure(reply) +
                        ": the sessions it last gave still count");
      } else if (!readList(reply, listed)) {
        listReport_.set("logind's list of sessions does not read: the sessions it last gave still count");
      } else {
        listReport_.clear();
        // Whoever answers to logind's name is logind.
        if (const char* sender = sd_bus_message_get_sender(reply); sender != nullptr) logind_ = sender;
        table_.listAnswered(question.number, listed, now);
        return;
      }
      table_.failed(question.number, now);
      return;
    }
    case Question::Kind::Properties: {
      Properties properties;
      const bool reads = !error && readProperties(reply, properties);
      if (!reads || !properties.active || !properties.kind) {
        answerReport_.set("logind did not answer for a session: " +
                          (error ? failure(reply) : std::string("its answer does not read")) +
                          ": what it last said of it still counts");
        table_.failed(question.number, now);
        return;
      }
      table_.propertiesAnswered(question.number, properties, now);
      if (table_.unanswered() == 0) answerReport_.clear();
      return;
    }
    case Question::Kind::Terminate:
      // A session that ended meanwhile is no failure.
      if (error && !sd_bus_message_is_method_error(reply, "org.freedesktop.login1.NoSuchSession"))
        log_ << "kelvara-guard: logind did not end a counted session: " << failure(reply)
             << ": it is asked again in a few seconds" << std::endl;
      table_.endAnswered(question.number);
      return;
  }
}

// The match names logind's well-known name, but a signal sent to the guard alone reaches it from
// anyone: only the sender that answers to logind's name is logind.
bool LogindSessions::fromLogind(sd_bus_message* message) const {
  const char* sender = sd_bus_message_get_sender(message);
  return sender != nullptr && !logind_.empty() && logind_ == sender;
}

int LogindSessions::onSessionNew(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
  auto& sessions = *static_cast<LogindSessions*>(self);
  const char* id = nullptr;
  const char* path = nullptr;
  if (!sessions.fromLogind(message) || sd_bus_message_read(message, "so", &id, &path) < 0) return 0;
  sessions.table_.sessionNew(id, path);
  sessions.ask();
  return 0;
}

int LogindSessions::onSessionRemoved(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
  auto& sessions = *static_cast<LogindSessions*>(self);
  const char* id = nullptr;
  const char* path = nullptr;
  if (!sessions.fromLogind(message) || sd_bus_message_read(message, "so", &id, &path) < 0) return 0;
  sessions.table_.sessionRemoved(path);
  return 0;
}

int LogindSessions::onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
  auto& sessions = *static_cast<LogindSessions*>(self);
  const char* path = sd_bus_message_get_path(message);
  if (!sessions.fromLogind(message) || path == nullptr) return 0;
  const char* interface = nullptr;
  Properties changed;
  char** invalidated = nullptr;
  // A change that does not read is no change; the table asks for that session again.
  const bool reads = sd_bus_message_read(message, "s", &interface) >= 0 && readProperties(message, changed) &&
                     sd_bus_message_read_strv(message, &invalidated) >= 0;
  bool stale = !reads;
  for (char** name = invalidated; name != nullptr && *name != nullptr; ++name) {
    for (const char* matters : {"Active", "Class", "Name", "User"})
      if (std::strcmp(*name, matters) == 0) stale = true;
    std::free(*name);
  }
  std::free(invalidated);
  sessions.table_.propertiesChanged(path, reads ? changed : Properties{}, stale);
  sessions.ask();
  return 0;
}

// Another logind took its name (started again), or none holds it: everything is listed anew.
int LogindSessions::onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
  auto& sessions = *static_cast<LogindSessions*>(self);
  const char* sender = sd_bus_message_get_sender(message);
  const char* name = nullptr;
  const char* before = nullptr;
  const char* after = nullptr;
  if (sender == nullptr || std::strcmp(sender, kBusDriver) != 0 ||
      sd_bus_message_read(message, "sss", &name, &before, &after) < 0 || std::strcmp(name, kLogind) != 0)
    return 0;
  sessions.logind_ = after;
  sessions.table_.logindChanged(sessions.nowMs_());
  sessions.ask();
  return 0;
}

}  // namespace kelvara::guard
