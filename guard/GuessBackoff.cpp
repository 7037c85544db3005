#include "guard/GuessBackoff.h"

#include <algorithm>

namespace kelvara::guard {

namespace {

constexpr std::int64_t kLongestWaitMs = 60000;

std::int64_t waitMs(int wrongInARow) {
  if (wrongInARow <= 2) return 1000;
  return std::min<std::int64_t>(kLongestWaitMs, 1000LL << std::min(wrongInARow - 2, 6));
}

}  // namespace

bool GuessBackoff::refused(std::uint32_t uid, std::int64_t nowMs) const {
  const auto found = waits_.find(uid);
  return found != waits_.end() && nowMs < found->second.untilMs;
}

// From the end of the check: a slow machine's check must not use up the wait.
void GuessBackoff::wrong(std::uint32_t uid, std::int64_t nowMs) {
  Wait& wait = waits_[uid];
  ++wait.wrongInARow;
  wait.untilMs = nowMs + waitMs(wait.wrongInARow);
}

void GuessBackoff::right(std::uint32_t uid) {
  waits_.erase(uid);
}

}  // namespace kelvara::guard
