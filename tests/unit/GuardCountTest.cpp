#include "guard/GuardCount.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

// One second of the guard: what it reads, what it decides.
struct Second {
  bool active;
  std::optional<std::string> stored;                // what the store holds at this tick
  std::optional<std::string> write = std::nullopt;  // what the guard writes, if anything
  bool powerOff = false;
  bool putBack = false;
};

struct Case {
  const char* name;
  std::vector<Second> seconds;
};

const std::optional<std::string> kNone;

// The store follows the guard's own writes unless a second says otherwise.
void runCase(const Case& test) {
  GuardCount count(GuardTimings{2000, 3000, 60000}, "120:00");
  std::optional<std::string> store;
  for (std::size_t i = 0; i < test.seconds.size(); ++i) {
    const auto& second = test.seconds[i];
    if (second.stored) store = second.stored;
    const auto step = count.tick(static_cast<std::int64_t>(i) * 1000, second.active, store);
    EXPECT_EQ(step.write, second.write) << test.name << ", second " << i;
    EXPECT_EQ(step.powerOff, second.powerOff) << test.name << ", second " << i;
    EXPECT_EQ(step.putBack, second.putBack) << test.name << ", second " << i;
    if (step.write) store = step.write;
  }
}

TEST(GuardCountTest, CountsOnlyWhenTheProgramStopsInACountedSession) {
  const Case cases[] = {
      {"the program writes every second: the guard stands back",
       {{true, "010:00"}, {true, "009:59"}, {true, "009:58"}, {true, "009:57"}, {true, "009:56"}}},
      // The stall is taken off too: the child gains nothing by killing the program.
      {"the program is killed: after the stall, the stall and every second after it",
       {{true, "010:00"},
        {true, kNone},
        {true, kNone, "009:58"},
        {true, kNone, "009:57"},
        {true, kNone, "009:56"}}},
      {"the second of the program's last write is the program's",
       {{true, "010:00"}, {true, "009:59"}, {true, kNone}, {true, kNone, "009:57"}}},
      {"the program counts again: the guard stops",
       {{true, "010:00"},
        {true, kNone},
        {true, kNone, "009:58"},
        {true, "009:57"},
        {true, "009:56"},
        {true, kNone}}},
      {"no counted session: nothing",
       {{false, "010:00"}, {false, kNone}, {false, kNone}, {false, kNone}, {false, kNone}}},
      {"a session that ends stops the count, one that comes back resumes it",
       {{true, "010:00"},
        {true, kNone},
        {true, kNone, "009:58"},
        {false, kNone},
        {false, kNone},
        {true, kNone, "009:57"}}},
  };
  for (const auto& test : cases)
    runCase(test);
}

TEST(GuardCountTest, PowersOffOnceAfterTheProgramsTurnAtZero) {
  const Case cases[] = {
      {"counted down to zero by the guard, never below it",
       {{true, "000:02"},
        {true, kNone},
        {true, kNone, "000:00"},
        {true, kNone},
        {true, kNone},
        {true, kNone, kNone, true},
        {true, kNone},
        {true, kNone}}},
      {"zero written by the program: the guard follows its power-off",
       {{true, "000:01"},
        {true, "000:00"},
        {true, kNone},
        {true, kNone},
        {true, kNone, kNone, true},
        {true, kNone}}},
      {"zero with no counted session: no power-off until one is active",
       {{false, "000:00"},
        {false, kNone},
        {false, kNone},
        {false, kNone},
        {true, kNone},
        {true, kNone},
        {true, kNone},
        {true, kNone, kNone, true}}},
  };
  for (const auto& test : cases)
    runCase(test);
}

// A count that went up gives nobody a second: it is neither the program counting nor a reason to
// stop, and it is put back.
TEST(GuardCountTest, ACountThatWentUpIsPutBack) {
  const Case cases[] = {
      {"while nothing counts (a pause the guard accepted), after the grace",
       {{false, "010:00"},
        {false, "100:00"},
        {false, kNone},
        {false, kNone, "010:00", false, true},
        {false, kNone}}},
      {"a rise that is undone within the grace is nothing",
       {{false, "010:00"}, {false, "100:00"}, {false, "010:00"}, {false, kNone}, {false, kNone}}},
      {"the guard's count goes on over it, and puts it back at once",
       {{true, "010:00"},
        {true, "009:59"},
        {true, "100:00"},
        {true, kNone, "009:57", false, true},
        {true, kNone, "009:56"}}},
      {"a program that writes a higher count every second does not stop the guard",
       {{true, "010:00"},
        {true, "050:00"},
        {true, "049:59", "009:58", false, true},
        {true, "049:58", "009:57", false, true},
        {true, "009:56"}}},
  };
  for (const auto& test : cases)
    runCase(test);
}

TEST(GuardCountTest, ACountResetBySaveOrNewDayIsNoRise) {
  GuardCount count(GuardTimings{2000, 3000, 60000}, "120:00");
  count.tick(0, true, std::string("005:00"));
  count.reset(45 * 60);
  for (int second = 1; second <= 4; ++second)
    EXPECT_FALSE(count.tick(second * 1000, false, std::string("045:00")).putBack) << second;
  EXPECT_EQ(count.remainingSeconds(), 45 * 60);
}

TEST(GuardCountTest, CountsOnFromWhatItKnewWhileTheStoreCannotBeRead) {
  GuardCount count(GuardTimings{2000, 3000, 60000}, "120:00");
  count.tick(0, true, std::string("005:00"));
  count.tick(1000, true, std::nullopt);
  EXPECT_EQ(count.tick(2000, true, std::nullopt).write, "004:58");
  EXPECT_EQ(count.tick(3000, true, std::string("not a time")).write, "004:57");
  // Never read: today's full budget.
  GuardCount fresh(GuardTimings{2000, 3000, 60000}, "120:00");
  fresh.tick(0, true, std::nullopt);
  fresh.tick(1000, true, std::nullopt);
  EXPECT_EQ(fresh.tick(2000, true, std::nullopt).write, "119:58");
}

}  // namespace
}  // namespace kelvara::guard
