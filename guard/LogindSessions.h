#pragma once

#include "guard/ConditionReport.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace kelvara::guard {

struct CountedSession {
  std::string id;
  std::string user;
};

// The sessions logind knows, over the system bus: every user session counts (graphical, text
// console, remote) while it is active and not locked; a display manager's greeter does not. They
// are asked for again when logind says that a session came, went or changed, and now and then in
// any case; in between, a second costs no question. The bus is the one that
// DBUS_SYSTEM_BUS_ADDRESS names, else the machine's.
class LogindSessions {
 public:
  LogindSessions(std::function<std::int64_t()> nowMs, std::ostream& log);
  ~LogindSessions();
  LogindSessions(const LogindSessions&) = delete;
  LogindSessions& operator=(const LogindSessions&) = delete;

  // When logind cannot be asked, the sessions it last gave: a bus that fails must not stop the
  // count. The next call connects again.
  std::vector<CountedSession> counted();

 private:
  bool connect();
  void disconnect();
  bool ask();

  std::function<std::int64_t()> nowMs_;
  ConditionReport report_;
  sd_bus* bus_ = nullptr;
  std::vector<sd_bus_slot*> matches_;
  bool changed_ = true;
  std::int64_t askedAtMs_ = 0;
  std::vector<CountedSession> lastCounted_;
};

}  // namespace kelvara::guard
