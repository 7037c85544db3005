#include "guard/GuardCount.h"

#include "budget/RemainingTimeText.h"

#include <algorithm>

namespace kelvara::guard {

namespace {

std::optional<int> secondsOf(const std::optional<std::string>& text) {
  if (!text || !remaining_time::isValid(*text)) return std::nullopt;
  return remaining_time::totalSeconds(*text);
}

}  // namespace

GuardCount::GuardCount(GuardTimings timings, const std::string& fallback)
    : timings_(timings), known_(secondsOf(fallback).value_or(0)) {}

void GuardCount::reset(int seconds) {
  known_ = std::max(0, seconds);
  written_.reset();
  unaccountedMs_ = 0;
  counting_ = false;
  riseSinceMs_.reset();
}

// Only a count below the guard's own, and not its own write, is someone else counting: a count
// that went up gives nobody a second.
bool GuardCount::takeLowerCount(std::optional<int> stored) {
  if (!stored || *stored >= known_ || stored == written_) return false;
  known_ = *stored;
  written_.reset();
  unaccountedMs_ = 0;
  counting_ = false;
  return true;
}

bool GuardCount::riseIsDue(std::int64_t nowMs, std::optional<int> stored) {
  if (!stored || *stored <= known_) {
    riseSinceMs_.reset();
    return false;
  }
  if (!riseSinceMs_) riseSinceMs_ = nowMs;
  return nowMs - *riseSinceMs_ >= timings_.riseGraceMs;
}

GuardCount::Step GuardCount::tick(std::int64_t nowMs, bool counted,
                                  const std::optional<std::string>& stored) {
  const std::int64_t passedMs = lastTickMs_ ? std::max<std::int64_t>(0, nowMs - *lastTickMs_) : 0;
  lastTickMs_ = nowMs;
  const auto storedSeconds = secondsOf(stored);
  Step step;
  // The second in which someone else counted is theirs: it counts from that write on.
  step.othersCount = takeLowerCount(storedSeconds);
  const bool risen = storedSeconds && *storedSeconds > known_ && storedSeconds != written_;
  if (riseIsDue(nowMs, storedSeconds)) {
    step.putBack = true;
    step.write = remaining_time::fromSeconds(known_);
    written_ = known_;
  }
  if (!counted) {
    zeroSinceMs_.reset();
    return step;
  }
  if (!step.othersCount) unaccountedMs_ += passedMs;
  if (counting_ || unaccountedMs_ >= timings_.stallMs) {
    counting_ = true;
    const std::int64_t whole = unaccountedMs_ / 1000;
    unaccountedMs_ -= whole * 1000;
    if (whole > 0 && known_ > 0) {
      known_ = static_cast<int>(std::max<std::int64_t>(0, known_ - whole));
      written_ = known_;
      step.write = remaining_time::fromSeconds(known_);
      // Counting over a count that went up puts it back as well.
      step.putBack = step.putBack || risen;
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
