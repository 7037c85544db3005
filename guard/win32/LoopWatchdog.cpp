/*
 * A second thread looks at the loop's last turn every lookEveryMs_ and calls end_ once that turn
 * is too old. The constructor starts it and run() is its whole life. It uses the object's members
 * until it returns, so the destructor signals quit_ and waits for it before they go.
 */
#include "guard/win32/LoopWatchdog.h"

#include <ostream>

namespace kelvara::guard {

namespace {

constexpr UINT kHungExitCode = 3;

}  // namespace

LoopWatchdog::LoopWatchdog(std::function<std::int64_t()> lastTurnMs, std::function<std::int64_t()> nowMs,
                           std::ostream& log, std::function<void()> end, DWORD lookEveryMs)
    : lastTurnMs_(std::move(lastTurnMs)),
      nowMs_(std::move(nowMs)),
      log_(log),
      end_(std::move(end)),
      lookEveryMs_(lookEveryMs),
      quit_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Not a stop the service reported: the service manager takes it as a failure.
  if (!end_) end_ = [] { ::TerminateProcess(::GetCurrentProcess(), kHungExitCode); };
  // Started last, since run() may read the members at once from the new thread.
  thread_ = ::CreateThread(nullptr, 0, &LoopWatchdog::run, this, 0, nullptr);
}

LoopWatchdog::~LoopWatchdog() {
  ::SetEvent(quit_);
  if (thread_ != nullptr) {
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
  }
  ::CloseHandle(quit_);
}

DWORD WINAPI LoopWatchdog::run(void* self) {
  auto& watchdog = *static_cast<LoopWatchdog*>(self);
  // The wait is also the pause between looks: only a timeout leads to one, and quit_ cuts it
  // short.
  while (::WaitForSingleObject(watchdog.quit_, watchdog.lookEveryMs_) == WAIT_TIMEOUT) {
    const std::int64_t now = watchdog.nowMs_();
    const std::int64_t last = watchdog.lastTurnMs_();
    // With a last turn at 5000, 24999 goes on and 25000 ends.
    if (!hung(last, now)) continue;
    watchdog.log_ << "kelvara-guard: its loop has not turned for " << (now - last) / 1000
                  << " s: ending, for the service manager to start it again" << std::endl;
    watchdog.end_();
    return 0;
  }
  return 0;
}

}  // namespace kelvara::guard
