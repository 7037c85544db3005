#pragma once

#include "guard/ConditionReport.h"
#include "guard/UserSession.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>

namespace kelvara::guard {

class GuardPipe;
class GuardService;
class SessionWatch;

// The guard's one loop on Windows: WaitForMultipleObjects over a waitable timer of whole seconds,
// the sessions' answers and the pipe's events, and nothing in it that waits on another process
// (the sessions are asked on a thread of their own, a command is started and not waited for, a
// session is ended without waiting). Each turn of the loop is noted for the watchdog.
class Win32GuardDaemon {
 public:
  Win32GuardDaemon(GuardService& service, GuardPipe& pipe, SessionWatch& sessions,
                   std::function<std::int64_t()> nowMs, std::function<void()> powerOff,
                   std::function<void(const UserSession&)> endSession, std::ostream& log);
  ~Win32GuardDaemon();
  Win32GuardDaemon(const Win32GuardDaemon&) = delete;
  Win32GuardDaemon& operator=(const Win32GuardDaemon&) = delete;

  // The pipe's name taken before the guard's first look at the store, which may take a while.
  void openPipe() { keepThePipe(); }
  // Until stop(); the exit code.
  int run();
  // From any thread (the service's control handler).
  void stop();
  // The loop's clock (nowMs) at its last turn, for the watchdog; any thread may read it.
  std::int64_t lastTurnMs() const { return lastTurn_.load(); }

 private:
  void second();
  void keepThePipe();

  GuardService& service_;
  GuardPipe& pipe_;
  SessionWatch& sessions_;
  std::function<std::int64_t()> nowMs_;
  std::function<void()> powerOff_;
  std::function<void(const UserSession&)> endSession_;
  std::ostream& log_;
  ConditionReport pipeReport_;
  HANDLE stop_ = nullptr;
  HANDLE timer_ = nullptr;
  std::atomic<std::int64_t> lastTurn_;
  bool pipeOpen_ = false;
  std::int64_t nextOpenMs_ = 0;
  std::map<std::string, std::int64_t> endedAtMs_;
};

}  // namespace kelvara::guard
