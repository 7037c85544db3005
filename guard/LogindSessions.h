#pragma once

#include "guard/ConditionReport.h"

#include <iosfwd>
#include <string>
#include <vector>

struct sd_bus;

namespace kelvara::guard {

struct CountedSession {
  std::string id;
  std::string user;
};

// The sessions logind knows, asked over the system bus each time: every user session counts
// (graphical, text console, remote) while it is active and not locked; a display manager's greeter
// does not. The bus is the one that DBUS_SYSTEM_BUS_ADDRESS names, else the machine's.
class LogindSessions {
 public:
  explicit LogindSessions(std::ostream& log);
  ~LogindSessions();
  LogindSessions(const LogindSessions&) = delete;
  LogindSessions& operator=(const LogindSessions&) = delete;

  // When logind cannot be asked, the sessions it last gave: a bus that fails must not stop the
  // count. The next call connects again.
  std::vector<CountedSession> counted();

 private:
  bool connect();
  void disconnect();

  ConditionReport report_;
  sd_bus* bus_ = nullptr;
  std::vector<CountedSession> lastCounted_;
};

}  // namespace kelvara::guard
