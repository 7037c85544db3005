#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::guard {

struct GuardTimings {
  std::int64_t stallMs = 5000;          // the program's writes count as stopped after this long
  std::int64_t powerOffDelayMs = 5000;  // after zero, the program's own power-off comes first
  std::int64_t powerOffRetryMs = 60000;
};

// What the guard does in one second, decided from the store's count, whether a counted session
// is active and the elapsed clock. The program writes the count every second; while it does, the
// guard only watches. Once the count has stood still for the stall while a counted session was
// active, the guard takes the seconds off itself, the stall included, until someone else writes.
class GuardCount {
 public:
  struct Step {
    std::optional<std::string> write;  // the remaining time to store
    bool powerOff = false;
  };

  // fallback: the count when the store has never been read (today's full budget).
  GuardCount(GuardTimings timings, const std::string& fallback);

  // stored: the store's remaining time, or nothing when it could not be read.
  Step tick(std::int64_t nowMs, bool sessionActive, const std::optional<std::string>& stored);

  int remainingSeconds() const { return known_; }
  bool counting() const { return counting_; }

 private:
  // Whether someone else wrote a count since the last tick.
  bool takeStoredCount(const std::optional<std::string>& stored);

  GuardTimings timings_;
  int known_;
  std::optional<int> written_;
  std::optional<std::int64_t> lastTickMs_;
  std::int64_t unaccountedMs_ = 0;
  bool counting_ = false;
  std::optional<std::int64_t> zeroSinceMs_;
  std::optional<std::int64_t> poweredOffAtMs_;
};

}  // namespace kelvara::guard
