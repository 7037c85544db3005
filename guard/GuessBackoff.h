#pragma once

#include <cstdint>
#include <map>

namespace kelvara::guard {

// The parent password has few digits, and anyone may call as often as they like. A wrong one
// makes that account wait a second, and from the third in a row ever longer, up to a minute. The
// wait is the caller's account's own: a child's flood keeps the child's account waiting, not the
// parent's.
class GuessBackoff {
 public:
  bool refused(std::uint32_t uid, std::int64_t nowMs) const;
  void wrong(std::uint32_t uid, std::int64_t nowMs);
  void right(std::uint32_t uid);

 private:
  struct Wait {
    int wrongInARow = 0;
    std::int64_t untilMs = 0;
  };
  std::map<std::uint32_t, Wait> waits_;
};

}  // namespace kelvara::guard
