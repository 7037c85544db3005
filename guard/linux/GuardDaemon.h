#pragma once

#include "guard/ConditionReport.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace kelvara::guard {

class GuardBus;
class GuardService;
class LogindSessions;

// The guard's one loop (sd-event): a second on the monotonic clock, the system bus attached, and
// systemd's watchdog fed while the loop turns. Nothing in it waits on another process: a guard
// that hangs all the same is restarted by systemd.
class GuardDaemon {
 public:
  GuardDaemon(GuardService& service, GuardBus& bus, LogindSessions& sessions,
              std::function<std::int64_t()> nowMs, std::function<void()> powerOff, std::ostream& log);
  ~GuardDaemon();
  GuardDaemon(const GuardDaemon&) = delete;
  GuardDaemon& operator=(const GuardDaemon&) = delete;

  // Starts the service once the loop is ready; until SIGTERM or SIGINT; the exit code.
  int run();

 private:
  static int onSecond(sd_event_source* source, std::uint64_t usec, void* self);
  void second();
  void keepTheBus();

  GuardService& service_;
  GuardBus& guardBus_;
  LogindSessions& sessions_;
  std::function<std::int64_t()> nowMs_;
  std::function<void()> powerOff_;
  std::ostream& log_;
  ConditionReport busReport_;
  sd_event* event_ = nullptr;
  sd_event_source* timer_ = nullptr;
  sd_bus* bus_ = nullptr;
  std::uint64_t nextUs_ = 0;
  std::int64_t nextConnectMs_ = 0;
};

}  // namespace kelvara::guard
