#pragma once

#include <cstdint>

namespace kelvara::web {

// A rate over simulated time: perSecond a second on average, up to burst at once after a quiet
// while. Counted in thousandths so that whole milliseconds add up exactly.
class RateBucket {
 public:
  RateBucket(std::int64_t perSecond, std::int64_t burst);

  // One taken now, or false and nothing taken.
  bool take(std::int64_t nowMs);
  // Milliseconds until one may be taken, 0 now.
  std::int64_t waitMs(std::int64_t nowMs) const;

 private:
  std::int64_t levelAt(std::int64_t nowMs) const;

  std::int64_t perSecond_;
  std::int64_t most_;  // thousandths
  std::int64_t level_;
  std::int64_t atMs_ = 0;
  bool started_ = false;
};

}  // namespace kelvara::web
