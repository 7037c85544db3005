#include "web/RateBucket.h"

#include <algorithm>

namespace kelvara::web {

namespace {

constexpr std::int64_t kOne = 1000;

}  // namespace

RateBucket::RateBucket(std::int64_t perSecond, std::int64_t burst)
    : perSecond_(perSecond), most_(burst * kOne), level_(burst * kOne) {}

std::int64_t RateBucket::levelAt(std::int64_t nowMs) const {
  if (!started_ || nowMs <= atMs_) return level_;
  // A long quiet while fills it: no product that could overflow.
  const std::int64_t passed = std::min(nowMs - atMs_, most_);
  return std::min(most_, level_ + passed * perSecond_);
}

bool RateBucket::take(std::int64_t nowMs) {
  const std::int64_t level = levelAt(nowMs);
  if (level < kOne) return false;
  level_ = level - kOne;
  atMs_ = started_ ? std::max(atMs_, nowMs) : nowMs;
  started_ = true;
  return true;
}

std::int64_t RateBucket::waitMs(std::int64_t nowMs) const {
  const std::int64_t level = levelAt(nowMs);
  if (level >= kOne) return 0;
  return (kOne - level + perSecond_ - 1) / perSecond_;
}

}  // namespace kelvara::web
