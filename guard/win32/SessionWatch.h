#pragma once

#include "guard/ConditionReport.h"
#include "guard/UserSession.h"

#include <windows.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <vector>

namespace kelvara::guard {

class SessionSource;

// The sessions as the sources last gave them, asked on a thread of their own so that the guard's
// loop never waits on the system: every few seconds, and at the next second after a session-change
// notice (only ever a hint to ask again). Until an answer comes, the sessions last given count: a
// source that hangs changes nothing in the count. A source that fails (WTS not up yet at boot)
// stands by its last answer, or none, and the other sources' answers count all the same.
class SessionWatch {
 public:
  SessionWatch(std::vector<SessionSource*> sources, std::ostream& log);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

  // Signaled when an answer is ready for take().
  HANDLE answered() const;
  void take();
  // Once a second: asks when due.
  void second(std::int64_t nowMs);
  // A session came, went or changed: ask at the next second. Any thread may call it.
  void changed();
  const std::vector<UserSession>& sessions() const { return sessions_; }

 private:
  struct Shared;
  static DWORD WINAPI run(void* shared);

  std::shared_ptr<Shared> shared_;
  HANDLE thread_ = nullptr;
  std::ostream& log_;
  ConditionReport report_;
  std::vector<UserSession> sessions_;
  std::int64_t askedAtMs_ = 0;
  bool asking_ = false;
};

}  // namespace kelvara::guard
