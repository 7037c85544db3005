#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <iosfwd>

namespace kelvara::guard {

// Ends the process when the guard's loop has not turned for a while: the service manager's
// failure actions then start a new guard within a second. The loop waits two seconds at most, so
// a loop that does not turn is one held up inside a turn.
class LoopWatchdog {
 public:
  static constexpr std::uint64_t kHungAfterMs = 20000;

  // lastTurnTicks: GetTickCount64 at the loop's last turn.
  LoopWatchdog(std::function<std::uint64_t()> lastTurnTicks, std::ostream& log);
  ~LoopWatchdog();
  LoopWatchdog(const LoopWatchdog&) = delete;
  LoopWatchdog& operator=(const LoopWatchdog&) = delete;

 private:
  static DWORD WINAPI run(void* self);

  std::function<std::uint64_t()> lastTurnTicks_;
  std::ostream& log_;
  HANDLE quit_ = nullptr;
  HANDLE thread_ = nullptr;
};

}  // namespace kelvara::guard
