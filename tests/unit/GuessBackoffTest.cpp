#include "guard/GuessBackoff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

using Key = GuessBackoff::Key;
using Kind = Key::Kind;
using Count = GuessBackoff::Count;

const Key kChild{Kind::Password, 1001};
const Key kParent{Kind::Password, 1000};
const Key kPhone{Kind::Phone, 0x1a2b3c4d};
const Key kMadeUp{Kind::UnknownPhone, 1001};

// A parent's slip costs a second or two; then each wrong one in a row doubles the wait, up to an
// hour.
TEST(GuessBackoffTest, EachWrongOneInARowWaitsLonger) {
  struct Step {
    int wrongInARow;
    std::int64_t waitMs;
  };
  for (const auto& step : {Step{1, 1000}, Step{2, 1000}, Step{3, 2000}, Step{4, 4000}, Step{8, 64000},
                           Step{10, 256000}, Step{13, 2048000}, Step{14, 3600000}, Step{15, 3600000},
                           Step{40, 3600000}, Step{1000000000, 3600000}})
    EXPECT_EQ(GuessBackoff::waitMs(step.wrongInARow), step.waitMs) << step.wrongInARow;

  GuessBackoff backoff;
  std::int64_t nowMs = 0;
  for (int wrong = 1; wrong <= 20; ++wrong) {
    SCOPED_TRACE(wrong);
    EXPECT_FALSE(backoff.refused(kChild, nowMs));
    const std::int64_t wait = backoff.wrong(kChild, nowMs);
    EXPECT_EQ(wait, GuessBackoff::waitMs(wrong));
    EXPECT_EQ(backoff.waitLeftMs(kChild, nowMs + 1), wait - 1);
    EXPECT_TRUE(backoff.refused(kChild, nowMs + wait - 1));
    // Asking too soon neither lengthens nor shortens the wait.
    EXPECT_EQ(backoff.waitLeftMs(kChild, nowMs + wait / 2), wait - wait / 2);
    nowMs += wait;
  }
  EXPECT_TRUE(backoff.right(kChild));
  EXPECT_FALSE(backoff.refused(kChild, nowMs));
  EXPECT_FALSE(backoff.right(kChild)) << "no count left to drop";
  EXPECT_EQ(backoff.wrong(kChild, nowMs), 1000) << "the right password starts the count again";
}

TEST(GuessBackoffTest, EachCountWaitsOnItsOwn) {
  GuessBackoff backoff;
  for (int i = 0; i < 12; ++i)
    backoff.wrong(kChild, 0);
  EXPECT_TRUE(backoff.refused(kChild, 1000));
  for (const Key& other : {kParent, kPhone, kMadeUp, Key{Kind::UnknownPhone, 1000}, Key{Kind::Phone, 1001}})
    EXPECT_FALSE(backoff.refused(other, 0)) << static_cast<int>(other.kind) << " " << other.id;
}

// The ledger keeps the counts, not the moments: after a restart each count waits its whole wait
// again, however much of it had passed.
TEST(GuessBackoffTest, ARestartWaitsTheWholeWaitAgain) {
  GuessBackoff before;
  for (int i = 0; i < 14; ++i)
    before.wrong(kChild, 0);
  before.wrong(kPhone, 0);
  before.wrong(kMadeUp, 0);
  before.wrong(kMadeUp, 0);
  const std::vector<Count> counts = before.counts();
  EXPECT_EQ(counts, (std::vector<Count>{{kChild, 14}, {kPhone, 1}, {kMadeUp, 2}})) << "oldest change first";

  GuessBackoff after;
  const std::int64_t restartMs = 7;
  after.restore(counts, restartMs);
  EXPECT_EQ(after.counts(), counts);
  EXPECT_EQ(after.waitLeftMs(kChild, restartMs), GuessBackoff::kLongestWaitMs);
  EXPECT_EQ(after.waitLeftMs(kPhone, restartMs), 1000);
  EXPECT_EQ(after.waitLeftMs(kMadeUp, restartMs), 1000);
  EXPECT_FALSE(after.refused(kParent, restartMs));
  EXPECT_EQ(after.wrong(kChild, restartMs + GuessBackoff::kLongestWaitMs), GuessBackoff::kLongestWaitMs)
      << "the count goes on from where it was";
  EXPECT_EQ(after.counts().back(), (Count{kChild, 15}));
}

// However many accounts guess, the counts kept are bounded: the ones that matter least go first,
// the fewest wrong ones and of those the oldest, and a long count stays.
TEST(GuessBackoffTest, TheCountsKeptAreBounded) {
  GuessBackoff backoff;
  for (int i = 0; i < 10; ++i)
    backoff.wrong(kChild, 0);
  backoff.wrong(kParent, 0);
  backoff.wrong(kParent, 0);
  for (std::uint32_t uid = 2000; uid < 2000 + 2 * GuessBackoff::kMostCounts; ++uid)
    backoff.wrong({Kind::Password, uid}, 0);
  const auto counts = backoff.counts();
  EXPECT_EQ(counts.size(), GuessBackoff::kMostCounts);
  EXPECT_TRUE(backoff.refused(kChild, 0));
  EXPECT_EQ(counts.front(), (Count{kChild, 10}));
  EXPECT_EQ(counts[1], (Count{kParent, 2}));
  EXPECT_EQ(counts.back(), (Count{{Kind::Password, 2000 + 2 * GuessBackoff::kMostCounts - 1}, 1}));
  EXPECT_FALSE(backoff.refused({Kind::Password, 2000}, 0)) << "the oldest single one went";

  std::vector<Count> many;
  for (std::uint32_t uid = 0; uid < 2 * GuessBackoff::kMostCounts; ++uid)
    many.push_back({{Kind::Password, uid}, 3});
  backoff.restore(many, 0);
  EXPECT_EQ(backoff.counts().size(), GuessBackoff::kMostCounts);
}

TEST(GuessBackoffTest, TheLedgersLinesReadBackAndNothingElseReads) {
  for (const Count& count : {Count{kChild, 1}, Count{kPhone, 12}, Count{kMadeUp, 1000000000},
                             Count{{Kind::Phone, 0}, 1}, Count{{Kind::Password, 4294967295u}, 7}}) {
    const std::string text = GuessBackoff::text(count);
    EXPECT_EQ(GuessBackoff::fromText(text), count) << text;
  }
  EXPECT_EQ(GuessBackoff::text({kPhone, 3}), "phone:1a2b3c4d:3") << "a pairing's id as in its token";
  EXPECT_EQ(GuessBackoff::text({kMadeUp, 2}), "unknown-phone:1001:2");
  EXPECT_EQ(GuessBackoff::fromText("password:1001:99999999999"), (Count{kChild, 1000000000}))
      << "beyond any count a lifetime reaches is the most";
  for (const char* text :
       {"", "password", "password:1001", "password:1001:0", "password:1001:-1", "password::3",
        "password:4294967296:3", "password:1001:3:4", "password:10a1:3", "phone:1a2b3c4:3",
        "phone:1A2B3C4D:3", "phone:1a2b3c4d0:3", "account:1001:3", "password:1001:+3", "password: 1001:3"})
    EXPECT_EQ(GuessBackoff::fromText(text), std::nullopt) << text;
}

}  // namespace
}  // namespace kelvara::guard
