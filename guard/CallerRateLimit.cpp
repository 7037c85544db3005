#include "guard/CallerRateLimit.h"

#include <algorithm>

namespace kelvara::guard {

void CallerRateLimit::refill(Bucket& bucket, std::int64_t nowMs) const {
  const std::int64_t full = std::int64_t{limits_.burst} * 1000;
  // A clock that went back refills nothing.
  const std::int64_t passedMs = std::max<std::int64_t>(0, nowMs - bucket.atMs);
  // Past a full bucket's time the bucket is full: no product that overflows.
  const bool filled = limits_.perSecond > 0 && passedMs >= full / limits_.perSecond;
  bucket.milliCalls = filled ? full : std::min(full, bucket.milliCalls + passedMs * limits_.perSecond);
  bucket.atMs = std::max(bucket.atMs, nowMs);
}

// A full bucket with nothing left to tell is as good as none: those go first; else the fullest.
void CallerRateLimit::makeRoom(std::int64_t nowMs) {
  const std::int64_t full = std::int64_t{limits_.burst} * 1000;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    refill(it->second, nowMs);
    it = it->second.milliCalls == full && it->second.refused == 0 ? buckets_.erase(it) : std::next(it);
  }
  if (buckets_.size() < limits_.accounts || buckets_.empty()) return;
  buckets_.erase(std::max_element(buckets_.begin(), buckets_.end(), [](const auto& a, const auto& b) {
    return a.second.milliCalls < b.second.milliCalls;
  }));
}

bool CallerRateLimit::take(std::uint32_t caller, std::int64_t nowMs) {
  auto found = buckets_.find(caller);
  if (found == buckets_.end()) {
    if (buckets_.size() >= limits_.accounts) makeRoom(nowMs);
    found = buckets_.emplace(caller, Bucket{std::int64_t{limits_.burst} * 1000, nowMs}).first;
  }
  Bucket& bucket = found->second;
  refill(bucket, nowMs);
  if (bucket.milliCalls >= 1000) {
    bucket.milliCalls -= 1000;
    return true;
  }
  ++bucket.refused;
  return false;
}

std::optional<CallerRateLimit::Refused> CallerRateLimit::due(std::uint32_t caller, Bucket& bucket,
                                                             std::int64_t nowMs) {
  if (bucket.refused == 0 || (bucket.lined && nowMs - bucket.lineAtMs < kLineEveryMs)) return std::nullopt;
  const Refused refused{caller, bucket.refused};
  bucket.refused = 0;
  bucket.lined = true;
  bucket.lineAtMs = nowMs;
  return refused;
}

std::optional<CallerRateLimit::Refused> CallerRateLimit::due(std::uint32_t caller, std::int64_t nowMs) {
  const auto found = buckets_.find(caller);
  return found == buckets_.end() ? std::nullopt : due(caller, found->second, nowMs);
}

std::vector<CallerRateLimit::Refused> CallerRateLimit::due(std::int64_t nowMs) {
  std::vector<Refused> all;
  for (auto& [caller, bucket] : buckets_)
    if (const auto refused = due(caller, bucket, nowMs)) all.push_back(*refused);
  return all;
}

}  // namespace kelvara::guard
