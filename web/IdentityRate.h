#pragma once

#include "web/RateBucket.h"

#include <cstdint>
#include <map>
#include <string>

namespace kelvara::web {

// How often the server's proof of its key is signed: the page asks once at each visit, anyone
// may ask. Each machine (PeerHost) a burst and a few a second, all of them together a bound;
// the machines' table forgets the longest quiet first, which only lets a forgotten one start
// afresh under the bound of all.
class IdentityRate {
 public:
  static constexpr std::int64_t kPerSecond = 2;
  static constexpr std::int64_t kBurst = 10;
  static constexpr std::int64_t kAllPerSecond = 30;
  static constexpr std::int64_t kAllBurst = 60;
  static constexpr std::size_t kMostHosts = 1024;

  // Milliseconds to wait, or 0 and one taken.
  std::int64_t waitMs(const std::string& address, std::int64_t nowMs);

 private:
  struct Host {
    RateBucket bucket{kPerSecond, kBurst};
    std::int64_t usedMs = 0;
  };
  std::map<std::string, Host> hosts_;
  RateBucket all_{kAllPerSecond, kAllBurst};
};

}  // namespace kelvara::web
