#include "guard/GuardCount.h"

#include <algorithm>

namespace kelvara::guard {

GuardCount::GuardCount(GuardTimings timings, int seconds) : timings_(timings), known_(std::max(0, seconds)) {}

void GuardCount::reset(int seconds) {
  known_ = std::max(0, seconds);
  carriedMs_ = 0;
}

void GuardCount::lower(int seconds) {
  known_ = std::clamp(seconds, 0, known_);
}

GuardCount::Step GuardCount::tick(std::int64_t nowMs, bool counted, std::optional<int> stored) {
  const std::int64_t passedMs = lastTickMs_ ? std::max<std::int64_t>(0, nowMs - *lastTickMs_) : 0;
  lastTickMs_ = nowMs;
  Step step;
  if (counted) {
    carriedMs_ += passedMs;
    const std::int64_t whole = carriedMs_ / 1000;
    carriedMs_ -= whole * 1000;
    const int before = known_;
    known_ = static_cast<int>(std::max<std::int64_t>(0, known_ - whole));
    step.counted = before - known_;
  } else {
    carriedMs_ = 0;
  }
  // After the guard's own second: the program's write of the same second then lowers nothing.
  if (stored) lower(*stored);
  // At zero nothing is left to fight over, and a store at zero powers off at the program's start.
  step.write = stored && (*stored > known_ + timings_.marginSeconds || (known_ == 0 && *stored > 0));
  if (known_ > 0 || !counted) {
    zeroSinceMs_.reset();
    return step;
  }
  if (!zeroSinceMs_) zeroSinceMs_ = nowMs;
  const bool due = nowMs - *zeroSinceMs_ >= timings_.powerOffDelayMs;
  const bool retry = !poweredOffAtMs_ || nowMs - *poweredOffAtMs_ >= timings_.powerOffRetryMs;
  if (due && retry) {
    poweredOffAtMs_ = nowMs;
    step.powerOff = true;
  }
  return step;
}

}  // namespace kelvara::guard
