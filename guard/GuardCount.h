#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::guard {

struct GuardTimings {
  std::int64_t stallMs = 5000;          // the program's writes count as stopped after this long
  std::int64_t powerOffDelayMs = 5000;  // after zero, the program's own power-off comes first
  std::int64_t powerOffRetryMs = 60000;
  std::int64_t riseGraceMs = 2000;  // a save's announcement may come a moment after its write
};

// What the guard does in one second, decided from the store's count, whether the second counts
// (a counted session active and no pause the guard accepted) and the elapsed clock. The guard's
// own count is the authority: a lower stored count is someone counting (the program, every
// second), and while that goes on the guard only watches. Once nothing lower has come for the
// stall, the guard takes the seconds off itself, the stall included. A higher stored count that
// nobody explained (a save or a new day reset the count) is put back.
class GuardCount {
 public:
  struct Step {
    std::optional<std::string> write;  // the remaining time to store
    bool powerOff = false;
    bool putBack = false;      // the store held more than the guard's count
    bool othersCount = false;  // someone else took a second off in the store
  };

  // fallback: the count when the store has never been read (today's full budget).
  GuardCount(GuardTimings timings, const std::string& fallback);

  // stored: the store's remaining time, or nothing when it could not be read.
  Step tick(std::int64_t nowMs, bool counted, const std::optional<std::string>& stored);
  // A count that a verified save, a new day or the guard's start set.
  void reset(int seconds);

  int remainingSeconds() const { return known_; }
  bool counting() const { return counting_; }

 private:
  bool takeLowerCount(std::optional<int> stored);
  bool riseIsDue(std::int64_t nowMs, std::optional<int> stored);

  GuardTimings timings_;
  int known_;
  std::optional<int> written_;
  std::optional<std::int64_t> lastTickMs_;
  std::int64_t unaccountedMs_ = 0;
  bool counting_ = false;
  std::optional<std::int64_t> riseSinceMs_;
  std::optional<std::int64_t> zeroSinceMs_;
  std::optional<std::int64_t> poweredOffAtMs_;
};

}  // namespace kelvara::guard
