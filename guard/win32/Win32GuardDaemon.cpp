#include "guard/win32/Win32GuardDaemon.h"

#include "guard/GuardService.h"
#include "guard/win32/GuardPipe.h"
#include "guard/win32/SessionWatch.h"

#include <ostream>
#include <vector>

namespace kelvara::guard {

namespace {

constexpr LONG kSecondMs = 1000;
// A wait never lasts longer than this, timer or not: the loop turns, and the watchdog sees it.
constexpr DWORD kLongestWaitMs = 2000;
constexpr std::int64_t kReopenMs = 5000;
// A session asked to end is asked again after this long, not every second.
constexpr std::int64_t kEndAgainMs = 5000;

}  // namespace

Win32GuardDaemon::Win32GuardDaemon(GuardService& service, GuardPipe& pipe, SessionWatch& sessions,
                                   std::function<std::int64_t()> nowMs, std::function<void()> powerOff,
                                   std::function<void(const UserSession&)> endSession, std::ostream& log)
    : service_(service),
      pipe_(pipe),
      sessions_(sessions),
      nowMs_(std::move(nowMs)),
      powerOff_(std::move(powerOff)),
      endSession_(std::move(endSession)),
      log_(log),
      pipeReport_(log),
      stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      timer_(::CreateWaitableTimerW(nullptr, FALSE, nullptr)),
      lastTurn_(nowMs_()) {}

Win32GuardDaemon::~Win32GuardDaemon() {
  if (timer_ != nullptr) ::CloseHandle(timer_);
  if (stop_ != nullptr) ::CloseHandle(stop_);
}

void Win32GuardDaemon::stop() {
  ::SetEvent(stop_);
}

// A name that another process took first is tried again now and then; meanwhile the count goes on.
void Win32GuardDaemon::keepThePipe() {
  if (pipeOpen_ || nowMs_() < nextOpenMs_) return;
  nextOpenMs_ = nowMs_() + kReopenMs;
  pipeOpen_ = pipe_.open();
  if (pipeOpen_) {
    pipeReport_.clear();
  } else {
    pipeReport_.set(
        "the pipe cannot be opened: the programs cannot reach the guard, which counts all the same");
  }
}

void Win32GuardDaemon::second() {
  const std::int64_t now = nowMs_();
  keepThePipe();
  sessions_.second(now);
  const GuardService::Verdict verdict = service_.tick(now, sessions_.sessions());
  if (verdict.powerOff) {
    log_ << "kelvara-guard: time is up: powering off" << std::endl;
    powerOff_();
  }
  for (const auto& session : verdict.endSessions) {
    const auto ended = endedAtMs_.find(session.id);
    if (ended != endedAtMs_.end() && now - ended->second < kEndAgainMs) continue;
    endedAtMs_[session.id] = now;
    log_ << "kelvara-guard: time is up: ending session " << session.id << " of " << session.user << std::endl;
    endSession_(session);
  }
  if (verdict.endSessions.empty()) endedAtMs_.clear();
  if (pipeOpen_) pipe_.tick();
}

int Win32GuardDaemon::run() {
  // Every whole second from now on; a late turn does not push the later ones back, and missed
  // seconds are not run one after the other (the count takes the time off from its own clock).
  LARGE_INTEGER due{};
  due.QuadPart = -10'000LL * kSecondMs;
  if (stop_ == nullptr || timer_ == nullptr ||
      !::SetWaitableTimer(timer_, &due, kSecondMs, nullptr, nullptr, FALSE)) {
    log_ << "kelvara-guard: cannot set up its loop: error " << ::GetLastError() << std::endl;
    return 1;
  }
  keepThePipe();
  for (;;) {
    lastTurn_ = nowMs_();
    std::vector<HANDLE> waits{stop_, timer_, sessions_.answered()};
    const std::size_t pipeFrom = waits.size();
    if (pipeOpen_) {
      const auto events = pipe_.events();
      waits.insert(waits.end(), events.begin(), events.end());
    }
    const DWORD woken =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, kLongestWaitMs);
    if (woken == WAIT_TIMEOUT) continue;
    if (woken == WAIT_FAILED || woken >= WAIT_OBJECT_0 + waits.size()) {
      log_ << "kelvara-guard: its loop cannot wait: error " << ::GetLastError() << std::endl;
      return 1;
    }
    const std::size_t index = woken - WAIT_OBJECT_0;
    if (index == 0) return 0;
    if (index == 1) {
      second();
    } else if (index == 2) {
      sessions_.take();
    } else if (index >= pipeFrom) {
      pipe_.serve(waits[index]);
    }
  }
}

}  // namespace kelvara::guard
