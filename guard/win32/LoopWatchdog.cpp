#include "guard/win32/LoopWatchdog.h"

#include <ostream>

namespace kelvara::guard {

namespace {

constexpr DWORD kLookEveryMs = 2000;
constexpr UINT kHungExitCode = 3;

}  // namespace

LoopWatchdog::LoopWatchdog(std::function<std::uint64_t()> lastTurnTicks, std::ostream& log)
    : lastTurnTicks_(std::move(lastTurnTicks)),
      log_(log),
      quit_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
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
  while (::WaitForSingleObject(watchdog.quit_, kLookEveryMs) == WAIT_TIMEOUT) {
    const std::uint64_t idle = ::GetTickCount64() - watchdog.lastTurnTicks_();
    if (idle < kHungAfterMs) continue;
    watchdog.log_ << "kelvara-guard: its loop has not turned for " << idle / 1000
                  << " s: ending, for the service manager to start it again" << std::endl;
    // Not a stop the service reported: the service manager takes it as a failure.
    ::TerminateProcess(::GetCurrentProcess(), kHungExitCode);
  }
  return 0;
}

}  // namespace kelvara::guard
