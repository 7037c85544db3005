#pragma once

#include <cstdint>
#include <optional>

namespace kelvara::guard {

struct GuardTimings {
  std::int64_t powerOffDelayMs = 5000;  // after zero, the program's own power-off comes first
  std::int64_t powerOffRetryMs = 60000;
  std::int64_t changeGraceMs = 2000;  // a save's announcement may come a moment after its write
  // The program's tick and the guard's own second fall apart by up to a second: a store this
  // much above the guard's count is the program's, not a count to put right.
  int marginSeconds = 2;
};

// The guard's own count of the day, one second a second on its monotonic clock while the second
// counts (a counted session active and no pause the guard accepted). A lower count in the store
// lowers it; nothing makes it slower or higher but a reset.
class GuardCount {
 public:
  struct Step {
    bool write = false;  // the store holds more than the count (beyond the margin, or at zero)
    bool powerOff = false;
    int counted = 0;  // the seconds the guard's own clock took off
  };

  GuardCount(GuardTimings timings, int seconds);

  // The moment the count starts from: the guard's start.
  void begin(std::int64_t nowMs) { lastTickMs_ = nowMs; }
  // stored: the store's count when it read as one.
  Step tick(std::int64_t nowMs, bool counted, std::optional<int> stored);
  // A count that a verified save, a new day or the guard's start set.
  void reset(int seconds);
  void lower(int seconds);
  // The power-off of this second was not made (an exempt account's session): the next is due at once.
  void powerOffHeld() { poweredOffAtMs_.reset(); }

  int remainingSeconds() const { return known_; }

 private:
  GuardTimings timings_;
  int known_;
  std::optional<std::int64_t> lastTickMs_;
  std::int64_t carriedMs_ = 0;
  std::optional<std::int64_t> zeroSinceMs_;
  std::optional<std::int64_t> poweredOffAtMs_;
};

}  // namespace kelvara::guard
