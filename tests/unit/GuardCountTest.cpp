#include "guard/GuardCount.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvara::guard {
namespace {

// One second of the guard: what it reads, what it decides.
struct Second {
  bool counted;
  std::optional<int> stored;  // what the store holds at this tick
  int remaining;              // the guard's count after it
  bool write = false;
  bool powerOff = false;
};

struct Case {
  const char* name;
  int start;
  std::vector<Second> seconds;
};

TEST(GuardCountTest, CountsItsOwnSecondsAndTakesOnlyLowerCounts) {
  const Case cases[] = {
      {"the program counts beside it: the same seconds, nothing written",
       10,
       {{true, 10, 10}, {true, 9, 9}, {true, 8, 8}, {true, 7, 7}}},
      {"the program lags by a second: within the margin",
       10,
       {{true, 10, 10}, {true, 10, 9}, {true, 9, 8}, {true, 8, 7}}},
      {"the program is killed: the guard counts on and writes once the store is above its count",
       10,
       {{true, 10, 10}, {true, 10, 9}, {true, 10, 8}, {true, 10, 7, true}, {true, 7, 6}}},
      {"a child lowers the store by one every few seconds: it only lowers the count",
       10,
       {{true, 10, 10}, {true, 9, 9}, {true, 9, 8}, {true, 9, 7}, {true, 8, 6}, {true, 8, 5, true}}},
      {"a count taken away is gone", 100, {{true, 100, 100}, {true, 40, 40}, {true, 40, 39}}},
      {"a raised count gives nothing", 10, {{true, 10, 10}, {true, 600, 9, true}, {true, 600, 8, true}}},
      {"not counted: the count stands", 10, {{false, 10, 10}, {false, 10, 10}, {false, 10, 10}}},
      {"a store that does not read: the count goes on", 10, {{true, {}, 10}, {true, {}, 9}, {true, {}, 8}}},
  };
  for (const auto& test : cases) {
    GuardCount count(GuardTimings{}, test.start);
    for (std::size_t i = 0; i < test.seconds.size(); ++i) {
      const auto& second = test.seconds[i];
      const auto step = count.tick(static_cast<std::int64_t>(i) * 1000, second.counted, second.stored);
      EXPECT_EQ(count.remainingSeconds(), second.remaining) << test.name << ", second " << i;
      EXPECT_EQ(step.write, second.write) << test.name << ", second " << i;
      EXPECT_FALSE(step.powerOff) << test.name << ", second " << i;
    }
  }
}

TEST(GuardCountTest, ATickThatCameLateTakesOffEveryMissedSecond) {
  GuardCount count(GuardTimings{}, 100);
  count.tick(0, true, std::nullopt);
  count.tick(700, true, std::nullopt);
  EXPECT_EQ(count.remainingSeconds(), 100) << "no whole second yet";
  count.tick(12'300, true, std::nullopt);
  EXPECT_EQ(count.remainingSeconds(), 88);
  count.tick(12'400, false, std::nullopt);
  count.tick(30'000, false, std::nullopt);
  count.tick(30'900, true, std::nullopt);
  EXPECT_EQ(count.remainingSeconds(), 88) << "a second that did not count is not carried";
}

// The program powers off first; the guard a few seconds after zero, and again a minute later
// should the first one have been refused.
TEST(GuardCountTest, PowersOffAfterTheProgramsTurnAndTriesAgain) {
  GuardTimings timings;
  GuardCount count(timings, 2);
  std::vector<std::int64_t> powerOffs;
  for (std::int64_t ms = 0; ms <= 70'000; ms += 1000)
    if (count.tick(ms, true, std::nullopt).powerOff) powerOffs.push_back(ms);
  EXPECT_EQ(powerOffs, (std::vector<std::int64_t>{2000 + timings.powerOffDelayMs,
                                                  2000 + timings.powerOffDelayMs + timings.powerOffRetryMs}));
  GuardCount nobody(timings, 0);
  for (std::int64_t ms = 0; ms <= 20'000; ms += 1000)
    EXPECT_FALSE(nobody.tick(ms, false, std::nullopt).powerOff) << "nobody counted, at " << ms;
}

}  // namespace
}  // namespace kelvara::guard
