#pragma once

#include "guard/UserSession.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// What the guard knows of logind's sessions, and what it asks logind next; no bus in it, so that
// its decisions are tested over simulated time.
//
// logind says what changes (a session came, went, or changed its properties): the guard follows
// that, asks one session when it is new or its properties were only said to be stale, and lists
// all of them now and then in case a change was never said. A few questions at most are out at a
// time, the rest wait their turn: the system bus refuses a connection with too many replies
// pending, and a question it refused must not cost a session. A session that logind gave keeps
// what it last said of it until logind says otherwise (not active, another class, gone): a
// question that fails or is never answered changes nothing, and is asked again a little later.
// A session not yet answered for does not count.
class LogindSessionTable {
 public:
  // What logind said of a session's properties: all of them (an answer) or some (a change).
  struct Properties {
    std::optional<bool> active;
    std::optional<std::string> kind;  // logind's Class: user, greeter, lock-screen, background...
    std::optional<std::string> user;  // Name
    std::optional<std::uint32_t> uid;
  };
  // One line of logind's list of sessions.
  struct Listed {
    std::string id;
    std::string path;
    std::string user;
    std::uint32_t uid = 0;
  };
  struct Question {
    enum class Kind { List, Properties, Terminate };
    std::uint64_t number = 0;
    Kind kind = Kind::List;
    std::string id;    // the session's, for Properties and Terminate
    std::string path;  // the session's object, for Properties
  };
  enum class Ending { Held, First, Again };

  static constexpr std::size_t kOutAtMost = 4;
  // Listed again this often in any case: a change that was never said is counted wrong no longer.
  static constexpr std::int64_t kListEveryMs = 30000;
  // A question that failed is asked again after this, twice as long after each failure in a row.
  static constexpr std::int64_t kAgainAfterMs = 1000;
  static constexpr std::int64_t kAgainAfterAtMostMs = 30000;
  // A session that logind was asked to end and that still stands is asked for again after this.
  static constexpr std::int64_t kEndAgainMs = 5000;

  explicit LogindSessionTable(std::size_t outAtMost = kOutAtMost);

  // A bus just attached: what was out is forgotten and the list is asked for first. What logind
  // last said of each session stands meanwhile.
  void restart(std::int64_t nowMs);
  // The bus went away: its questions will never be answered.
  void callOff();

  // logind's own word.
  void sessionNew(const std::string& id, const std::string& path);
  void sessionRemoved(const std::string& path);
  // invalidated: one of the properties that matter changed without its value being said.
  void propertiesChanged(const std::string& path, const Properties& changed, bool invalidated);
  // Another logind (started again) or none: everything is listed anew.
  void logindChanged(std::int64_t nowMs);

  // The time is up under an exempt account's session: whether logind is asked to end it now.
  Ending end(const std::string& id, std::int64_t nowMs);

  // The next question to send now; none while as many as allowed are out or nothing is due.
  std::optional<Question> next(std::int64_t nowMs);
  void listAnswered(std::uint64_t number, const std::vector<Listed>& sessions, std::int64_t nowMs);
  // An answer that lacks Active or Class says nothing, as a failure.
  void propertiesAnswered(std::uint64_t number, const Properties& properties, std::int64_t nowMs);
  void endAnswered(std::uint64_t number);
  // An error, a time-out, a refusal, an answer that does not read, a call that could not be sent.
  void failed(std::uint64_t number, std::int64_t nowMs);

  // The user sessions (not a greeter's, a lock screen's or a background service's) with their
  // activity, in the order they were first seen.
  const std::vector<UserSession>& sessions();
  std::size_t out() const { return out_.size(); }
  // Sessions whose last question failed and that wait to be asked again.
  std::size_t unanswered() const;

 private:
  // Queued: in the sweep's line; Urgent: in the urgent line (perhaps in both).
  enum class Ask { None, Queued, Urgent, Asking, Later };
  struct Entry {
    std::uint64_t order = 0;
    bool known = false;
    std::string kind;
    UserSession session;
    Ask ask = Ask::None;
    std::uint64_t asking = 0;
    int failures = 0;
    std::int64_t askAtMs = 0;
  };

  void queue(const std::string& path, Entry& entry, bool urgent);
  void apply(Entry& entry, const Properties& properties);
  void failedFor(const Question& question, std::int64_t nowMs);
  Question send(Question::Kind kind, std::string id, std::string path);
  static std::int64_t waitAfter(int failures);

  std::size_t outAtMost_;
  std::map<std::string, Entry> entries_;  // by object path
  std::deque<std::string> urgent_;        // what logind just spoke of
  std::deque<std::string> sweep_;         // the rest of a list, and questions asked again
  std::multimap<std::int64_t, std::string> later_;
  std::deque<std::string> ends_;
  std::map<std::uint64_t, Question> out_;
  std::uint64_t nextNumber_ = 1;
  std::uint64_t nextOrder_ = 0;
  bool listing_ = false;
  bool listAgain_ = false;
  int listFailures_ = 0;
  std::int64_t listAtMs_ = 0;
  std::map<std::string, std::int64_t> endedAtMs_;
  bool changed_ = true;
  std::vector<UserSession> given_;
};

}  // namespace kelvara::guard
