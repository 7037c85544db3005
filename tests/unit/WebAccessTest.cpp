#include "web/WebAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::web {
namespace {

const std::string kToken = std::string("pair$0123abcd$") + std::string(64, 'e');

// A client's wrong tokens over simulated time: how long it waits after each.
TEST(WebAccessTest, AWrongTokenMakesItsAddressWaitDoublingToAMinute) {
  struct Step {
    std::int64_t atMs;
    bool wrong;  // else right
    std::int64_t waitAfterMs;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one wrong token: a second", {{0, true, 1000}}},
      {"each wrong one after its wait doubles it",
       {{0, true, 1000}, {1000, true, 2000}, {3000, true, 4000}, {7000, true, 8000}}},
      {"never beyond a minute",
       {{0, true, 1000},
        {1000, true, 2000},
        {3000, true, 4000},
        {7000, true, 8000},
        {15000, true, 16000},
        {31000, true, 32000},
        {63000, true, 60000},
        {123000, true, 60000}}},
      {"a right token starts over",
       {{0, true, 1000}, {1000, true, 2000}, {3000, false, 0}, {4000, true, 1000}}},
      {"a quarter of an hour later it starts over",
       {{0, true, 1000}, {1000, true, 2000}, {1000 + 15 * 60'000 + 1, true, 1000}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    WebAccess access;
    for (const auto& step : testCase.steps) {
      EXPECT_EQ(access.waitMs("10.0.0.2", step.atMs), 0) << "at " << step.atMs;
      if (step.wrong)
        access.wrong("10.0.0.2", step.atMs);
      else
        access.right("10.0.0.2");
      EXPECT_EQ(access.waitMs("10.0.0.2", step.atMs), step.waitAfterMs) << "at " << step.atMs;
      EXPECT_EQ(access.waitMs("10.0.0.2", step.atMs + step.waitAfterMs), 0);
    }
  }
}

TEST(WebAccessTest, TheWaitIsTheAddresssOwn) {
  WebAccess access;
  access.wrong("10.0.0.2", 0);
  EXPECT_EQ(access.waitMs("10.0.0.2", 500), 500);
  EXPECT_EQ(access.waitMs("10.0.0.3", 500), 0);
}

TEST(WebAccessTest, ATableFullOfStrangersMakesANewOneWait) {
  WebAccess access;
  for (std::size_t i = 0; i < WebAccess::kMostClients; ++i)
    access.wrong("client " + std::to_string(i), 0);
  EXPECT_GT(access.waitMs("a new one", 10), 0);
  // Once their waits are long forgotten, there is room again.
  EXPECT_EQ(access.waitMs("client 1", 2000), 0);
  access.wrong("a new one", WebAccess::kRememberedMs + 2000);
  EXPECT_EQ(access.waitMs("client 1", WebAccess::kRememberedMs + 2000), 0);
  EXPECT_EQ(access.waitMs("a new one", WebAccess::kRememberedMs + 2000), 1000);
}

TEST(WebAccessTest, ATokenTheGuardTookIsBelievedAFewSecondsOnly) {
  WebAccess access;
  EXPECT_FALSE(access.believed(kToken, 0));
  access.believe(kToken, 1000);
  EXPECT_TRUE(access.believed(kToken, 1000));
  EXPECT_TRUE(access.believed(kToken, 1000 + WebAccess::kBelievedMs - 1));
  EXPECT_FALSE(access.believed(kToken, 1000 + WebAccess::kBelievedMs));
  access.believe(kToken, 5000);
  access.forget(kToken);
  EXPECT_FALSE(access.believed(kToken, 5000));
}

TEST(WebAccessTest, OnlyATokenOfTheGuardsShapeIsAskedAbout) {
  const struct {
    std::string token;
    bool shaped;
  } cases[] = {
      {kToken, true},
      {"", false},
      {"580917", false},
      {"pair$0123abcd$" + std::string(63, 'e'), false},
      {"pair$0123abcd$" + std::string(65, 'e'), false},
      {"pair$0123ABCD$" + std::string(64, 'e'), false},
      {"pair$0123abcg$" + std::string(64, 'e'), false},
      {"pair-0123abcd$" + std::string(64, 'e'), false},
      {"pair$0123abcd-" + std::string(64, 'e'), false},
      {"guard$0123abcd$" + std::string(63, 'e'), false},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(WebAccess::tokenShaped(testCase.token), testCase.shaped) << testCase.token;
}

}  // namespace
}  // namespace kelvara::web
