#include "guard/GuardCount.h"

#include "budget/RemainingTimeText.h"

#include <algorithm>

namespace kelvara::guard {

namespace {

std::optional<int> secondsOf(const std::string& text) {
  if (!remaining_time::isValid(text)) return std::nullopt;
  return remaining_time::totalSeconds(text);
}

}  // namespace

GuardCount::GuardCount(GuardTimings timings, const std::string& fallback)
    : timings_(timings), known_(secondsOf(fallback).value_or(0)) {}

// A count that differs from the last one seen and from the guard's own last write was written by
// someone else: the program is counting again (or the store was set), so the guard stands back.
bool GuardCount::takeStoredCount(const std::optional<std::string>& stored) {
  if (!stored) return false;
  const auto seconds = secondsOf(*stored);
  if (!seconds || *seconds == known_ || seconds == written_) return false;
  known_ = *seconds;
  written_.reset();
  unaccountedMs_ = 0;
  counting_ = false;
  return true;
}

GuardCount::Step GuardCount::tick(std::int64_t nowMs, bool sessionActive,
                                  const std::optional<std::string>& stored) {
  const std::int64_t passedMs = lastTickMs_ ? std::max<std::int64_t>(0, nowMs - *lastTickMs_) : 0;
  lastTickMs_ = nowMs;
  // The second in which someone else wrote is theirs: it counts from that write on.
  const bool written = takeStoredCount(stored);
  Step step;
  if (!sessionActive) {
    zeroSinceMs_.reset();
    return step;
  }
  if (!written) unaccountedMs_ += passedMs;
  if (counting_ || unaccountedMs_ >= timings_.stallMs) {
    counting_ = true;
    const std::int64_t whole = unaccountedMs_ / 1000;
    unaccountedMs_ -= whole * 1000;
    if (whole > 0 && known_ > 0) {
      known_ = static_cast<int>(std::max<std::int64_t>(0, known_ - whole));
      written_ = known_;
      step.write = remaining_time::fromSeconds(known_);
    }
  }
  if (known_ > 0) {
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
