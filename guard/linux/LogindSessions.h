#pragma once

#include "guard/ConditionReport.h"
#include "guard/UserSession.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::guard {

// The sessions logind knows, over the system bus: every user session counts (graphical, text
// console, remote) while logind says it is active; whether it is locked or idle is its owner's own
// word and counts for nothing; a display manager's greeter is nobody. They are asked for again,
// never waiting for the answer, when logind says that a session came, went or changed, and every
// 30 s in any case. Until an answer comes, the sessions logind last gave count: a logind that
// hangs changes nothing in the count.
class LogindSessions {
 public:
  LogindSessions(std::function<std::int64_t()> nowMs, std::ostream& log);
  ~LogindSessions();
  LogindSessions(const LogindSessions&) = delete;
  LogindSessions& operator=(const LogindSessions&) = delete;

  // On a bus just connected: the matches first, so that no change falls before the first question.
  int attach(sd_bus* bus);
  void detach();
  // Once a second: asks again when due; what logind last gave.
  const std::vector<UserSession>& sessions();
  // Ends a session (a counted one when the time is up under an exempt account's); asked without
  // waiting, and at most once in a few seconds for the same session.
  void terminate(const std::string& id);

 private:
  struct Question;
  void ask();
  void dropQuestions();
  void endRound();
  static int onChange(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onList(sd_bus_message* reply, void* self, sd_bus_error* error);
  static int onSession(sd_bus_message* reply, void* question, sd_bus_error* error);

  std::function<std::int64_t()> nowMs_;
  ConditionReport report_;
  sd_bus* bus_ = nullptr;
  std::vector<sd_bus_slot*> matches_;
  bool changed_ = true;
  std::int64_t askedAtMs_ = 0;
  // One round of questions at a time: the list, then one question a session.
  bool asking_ = false;
  sd_bus_slot* listCall_ = nullptr;
  std::vector<std::unique_ptr<Question>> questions_;
  std::size_t unanswered_ = 0;
  bool roundFailed_ = false;
  std::vector<UserSession> round_;
  std::vector<UserSession> lastGiven_;
  std::map<std::string, std::int64_t> terminatedAtMs_;
};

}  // namespace kelvara::guard
