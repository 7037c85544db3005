#include "web/RateBucket.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvara::web {
namespace {

TEST(RateBucketTest, ABurstThenTheRate) {
  const struct {
    const char* name;
    std::int64_t perSecond, burst;
    std::vector<std::int64_t> asks;  // at these moments
    std::vector<bool> taken;
  } cases[] = {
      {"the burst at once", 2, 3, {0, 0, 0, 0}, {true, true, true, false}},
      {"then one each half second",
       2,
       3,
       {0, 0, 0, 499, 500, 999, 1000},
       {true, true, true, false, true, false, true}},
      {"a quiet while fills it up to the burst alone",
       2,
       3,
       {0, 0, 0, 60'000, 60'000, 60'000, 60'000},
       {true, true, true, true, true, true, false}},
      {"a refused one takes nothing", 1, 1, {0, 500, 999, 1000}, {true, false, false, true}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    RateBucket bucket(testCase.perSecond, testCase.burst);
    for (std::size_t i = 0; i < testCase.asks.size(); ++i)
      EXPECT_EQ(bucket.take(testCase.asks[i]), testCase.taken[i]) << "ask " << i;
  }
}

TEST(RateBucketTest, TheWaitIsUntilTheNextOne) {
  RateBucket bucket(4, 1);
  EXPECT_EQ(bucket.waitMs(0), 0);
  EXPECT_TRUE(bucket.take(0));
  EXPECT_EQ(bucket.waitMs(0), 250);
  EXPECT_EQ(bucket.waitMs(100), 150);
  EXPECT_EQ(bucket.waitMs(250), 0);
}

}  // namespace
}  // namespace kelvara::web
