#pragma once

#include "guard/ConditionReport.h"
#include "guard/UserSession.h"
#include "guard/linux/LogindSessionTable.h"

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
// word and counts for nothing; a display manager's greeter is nobody. What logind says of its
// sessions (SessionNew, SessionRemoved, PropertiesChanged) is followed as it comes, with a few
// questions at most out at a time and never waiting for an answer (the table decides what to
// ask); only logind's own signals are heard. A logind that hangs or refuses changes nothing in
// the count.
class LogindSessions {
 public:
  LogindSessions(std::function<std::int64_t()> nowMs, std::ostream& log);
  ~LogindSessions();
  LogindSessions(const LogindSessions&) = delete;
  LogindSessions& operator=(const LogindSessions&) = delete;

  // On a bus just connected: the matches first, so that no change falls before the first question.
  int attach(sd_bus* bus);
  void detach();
  // Once a second: asks what is due; what logind last gave.
  const std::vector<UserSession>& sessions();
  // Ends a session (a counted one when the time is up under an exempt account's); asked without
  // waiting, and at most once in a few seconds for the same session.
  void terminate(const UserSession& session);

 private:
  struct Call;
  void ask();
  void callOff();
  bool fromLogind(sd_bus_message* message) const;
  void answered(Call& call, sd_bus_message* reply);
  static int onSessionNew(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onSessionRemoved(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPropertiesChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onAnswer(sd_bus_message* reply, void* call, sd_bus_error* error);

  std::function<std::int64_t()> nowMs_;
  std::ostream& log_;
  ConditionReport listReport_;
  ConditionReport answerReport_;
  sd_bus* bus_ = nullptr;
  std::vector<sd_bus_slot*> matches_;
  LogindSessionTable table_;
  // logind's unique name on the bus, as its answer to the list and the bus's word on its name give
  // it: a signal from anyone else is not logind's.
  std::string logind_;
  std::map<std::uint64_t, std::unique_ptr<Call>> calls_;
};

}  // namespace kelvara::guard
