#include "web/IdentityRate.h"

#include "web/PeerHost.h"

#include <algorithm>

namespace kelvara::web {

std::int64_t IdentityRate::waitMs(const std::string& address, std::int64_t nowMs) {
  const std::string host = PeerHost::of(address);
  if (!hosts_.contains(host) && hosts_.size() >= kMostHosts)
    hosts_.erase(std::min_element(hosts_.begin(), hosts_.end(), [](const auto& a, const auto& b) {
      return a.second.usedMs < b.second.usedMs;
    }));
  Host& asking = hosts_[host];
  asking.usedMs = nowMs;
  if (const auto wait = std::max(asking.bucket.waitMs(nowMs), all_.waitMs(nowMs)); wait > 0) return wait;
  asking.bucket.take(nowMs);
  all_.take(nowMs);
  return 0;
}

}  // namespace kelvara::web
