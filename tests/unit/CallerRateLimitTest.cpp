#include "guard/CallerRateLimit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace kelvara::guard {
namespace {

constexpr std::uint32_t kChild = 1001;
constexpr std::uint32_t kParent = 0;
constexpr std::uint32_t kPage = 990;  // the phone page's one account

// Calls from one account: count of them, one each everyMs from atMs on.
struct Calls {
  std::uint32_t caller;
  std::int64_t atMs;
  int count;
  double everyMs = 0;
};

// What a run of calls must come to: how many of each account's were taken.
struct RateCase {
  const char* name;
  std::vector<Calls> calls;  // in this order, each run to its end before the next
  std::vector<std::pair<std::uint32_t, int>> taken;
};

TEST(CallerRateLimitTest, EachAccountHasItsOwnBucket) {
  const RateCase cases[] = {
      {"the program's day: a Today a second and a check now and then, for an hour",
       {{kChild, 0, 3600, 1000}, {kChild, 500, 60, 60000}},
       {{kChild, 3660}}},
      {"the window opening: a check, a pause, a save and Todays all at once, every few seconds",
       {{kChild, 0, 12, 0}, {kChild, 3000, 12, 0}, {kChild, 6000, 12, 0}},
       {{kChild, 36}}},
      {"the phone page with fifty pages opening at once", {{kPage, 0, 100, 0}}, {{kPage, 100}}},
      {"a flood at once: the burst is taken, the rest refused", {{kChild, 0, 10000, 0}}, {{kChild, 100}}},
      {"a flood for ten seconds: the burst and twenty a second", {{kChild, 0, 100001, 0.1}}, {{kChild, 300}}},
      {"the parent's calls while the child floods",
       {{kChild, 0, 10000, 0}, {kParent, 0, 5, 0}},
       {{kChild, 100}, {kParent, 5}}},
      {"a bucket refills: empty, then a second later twenty more",
       {{kChild, 0, 150, 0}, {kChild, 1000, 30, 0}},
       {{kChild, 120}}},
      {"a bucket is full again after five seconds, and no fuller",
       {{kChild, 0, 150, 0}, {kChild, 60000, 150, 0}},
       {{kChild, 200}}},
      {"a clock that went back refills nothing",
       {{kChild, 5000, 150, 0}, {kChild, 0, 10, 0}},
       {{kChild, 100}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    CallerRateLimit limit;
    std::map<std::uint32_t, int> taken;
    for (const auto& calls : testCase.calls)
      for (int i = 0; i < calls.count; ++i)
        if (limit.take(calls.caller, calls.atMs + static_cast<std::int64_t>(i * calls.everyMs)))
          ++taken[calls.caller];
    for (const auto& [caller, count] : testCase.taken)
      EXPECT_EQ(taken[caller], count) << "uid " << caller;
  }
}

TEST(CallerRateLimitTest, RefusalsAreCountedOnALineAMinuteAtMost) {
  CallerRateLimit limit;
  for (int i = 0; i < 100; ++i)
    limit.take(kChild, 0);
  EXPECT_TRUE(limit.due(0).empty()) << "nothing refused, nothing to say";
  EXPECT_FALSE(limit.take(kChild, 0));
  const auto first = limit.due(kChild, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->calls, 1u) << "the first refusal is said at once";
  for (int i = 0; i < 5000; ++i)
    EXPECT_FALSE(limit.take(kChild, 0));
  EXPECT_FALSE(limit.due(kChild, 59999)) << "then not again within the minute";
  EXPECT_TRUE(limit.due(59999).empty());
  const auto minute = limit.due(60000);
  ASSERT_EQ(minute.size(), 1u);
  EXPECT_EQ(minute[0].caller, kChild);
  EXPECT_EQ(minute[0].calls, 5000u) << "every refused call since the last line, counted";
  EXPECT_TRUE(limit.due(180000).empty()) << "a flood that stopped says no more";
  EXPECT_TRUE(limit.take(kParent, 0));
  EXPECT_FALSE(limit.due(kParent, 0)) << "taken calls are never on a line";
}

TEST(CallerRateLimitTest, KeepsABoundedNumberOfAccounts) {
  CallerRateLimit limit({100, 20, 8});
  std::int64_t nowMs = 0;
  // Accounts that call once each, one after another, while the child floods on: the buckets that
  // are full again go, the child's empty one stays.
  for (std::uint32_t uid = 2000; uid < 12000; ++uid, nowMs += 10) {
    for (int i = 0; i < 150; ++i)
      limit.take(kChild, nowMs);
    EXPECT_TRUE(limit.take(uid, nowMs)) << "a new account's first call";
    EXPECT_LE(limit.kept(), 8u);
    ASSERT_FALSE(limit.take(kChild, nowMs)) << "the flooding account is still known to be empty";
  }
}

}  // namespace
}  // namespace kelvara::guard
