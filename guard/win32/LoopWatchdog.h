#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace kelvara::guard {

// Ends the process when the guard's loop has not turned for a while: the service manager's
// failure actions then start a new guard within a second. The loop waits two seconds at most, so
// a loop that does not turn is one held up inside a turn. Both times are on the loop's own clock,
// which stands still while the machine sleeps, as the loop's waits do: a night asleep is no hang.
class LoopWatchdog {
 public:
  static constexpr std::int64_t kHungAfterMs = 20000;
  static constexpr DWORD kLookEveryMs = 2000;

  static bool hung(std::int64_t lastTurnMs, std::int64_t nowMs) { return nowMs - lastTurnMs >= kHungAfterMs; }

  // lastTurnMs: the loop's clock at its last turn; nowMs: that clock now. end: what ends the
  // process (its termination, unless a test says otherwise).
  LoopWatchdog(std::function<std::int64_t()> lastTurnMs, std::function<std::int64_t()> nowMs,
               std::ostream& log, std::function<void()> end = {}, DWORD lookEveryMs = kLookEveryMs);
  ~LoopWatchdog();
  LoopWatchdog(const LoopWatchdog&) = delete;
  LoopWatchdog& operator=(const LoopWatchdog&) = delete;

 private:
  static DWORD WINAPI run(void* self);

  std::function<std::int64_t()> lastTurnMs_;
  std::function<std::int64_t()> nowMs_;
  std::ostream& log_;
  std::function<void()> end_;
  DWORD lookEveryMs_;
  HANDLE quit_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace kelvara::guard
