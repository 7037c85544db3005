#include "web/WebAccess.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvara::web {
namespace {

using Verdict = WebAccess::Verdict;

std::string tokenOf(const std::string& pairing, char secret) {
  return "pair$" + pairing + "$" + std::string(64, secret);
}

const std::string kPhone = tokenOf("0123abcd", 'e');
const std::string kGuessAtPhone = tokenOf("0123abcd", 'f');
const std::string kStranger = tokenOf("00000001", 'a');
const std::string kOtherStranger = tokenOf("00000002", 'a');

// The daemon hashes with SHA-256; any function that tells tokens apart will do here.
WebAccess::Hash hashed() {
  return [](const std::string& token) { return "h:" + token; };
}

// A token at a moment, what the page decides, and what the guard says when it is asked.
struct Step {
  std::int64_t atMs;
  std::string token;
  Verdict verdict;
  std::int64_t waitMs = 0;
  std::optional<bool> guardSays = std::nullopt;
};

void walk(WebAccess& access, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.atMs));
    const WebAccess::Decision decided = access.decide(step.token, step.atMs);
    EXPECT_EQ(decided.verdict, step.verdict);
    EXPECT_EQ(decided.waitMs, step.waitMs);
    if (decided.verdict == Verdict::Ask) access.checked(step.token, step.guardSays, step.atMs);
  }
}

// The phone's token taken once, a moment ago: the page knows its pairing.
WebAccess knowingThePhone() {
  WebAccess access(hashed());
  access.decide(kPhone, 0);
  access.checked(kPhone, true, 0);
  return access;
}

TEST(WebAccessTest, AWrongTokenMakesItsPairingWaitDoublingToAMinute) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"one wrong token: its pairing waits a second",
       {{0, kStranger, Verdict::Ask, 0, false},
        {1, kStranger, Verdict::Wait, 999},
        {1000, kStranger, Verdict::Ask, 0, false}}},
      {"each wrong one after its wait doubles it",
       {{0, kStranger, Verdict::Ask, 0, false},
        {1000, kStranger, Verdict::Ask, 0, false},
        {3000, kStranger, Verdict::Ask, 0, false},
        {7000, kStranger, Verdict::Ask, 0, false},
        {7000, kStranger, Verdict::Wait, 8000}}},
      {"never beyond a minute",
       {{0, kStranger, Verdict::Ask, 0, false},
        {1000, kStranger, Verdict::Ask, 0, false},
        {3000, kStranger, Verdict::Ask, 0, false},
        {7000, kStranger, Verdict::Ask, 0, false},
        {15000, kStranger, Verdict::Ask, 0, false},
        {31000, kStranger, Verdict::Ask, 0, false},
        {63000, kStranger, Verdict::Ask, 0, false},
        {63000, kStranger, Verdict::Wait, 60000},
        {123000, kStranger, Verdict::Ask, 0, false},
        {123000, kStranger, Verdict::Wait, 60000}}},
      {"another pairing does not wait for it",
       {{0, kStranger, Verdict::Ask, 0, false}, {1, kOtherStranger, Verdict::Ask, 0, false}}},
      {"the guard taking it starts over",
       {{0, kStranger, Verdict::Ask, 0, false},
        {1000, kStranger, Verdict::Ask, 0, false},
        {3000, kStranger, Verdict::Ask, 0, true},
        {3000 + WebAccess::kBelievedMs, tokenOf("00000001", 'b'), Verdict::Wrong},
        {3000 + WebAccess::kBelievedMs, tokenOf("00000001", 'c'), Verdict::Wait, 1000}}},
      {"a quarter of an hour later it starts over",
       {{0, kStranger, Verdict::Ask, 0, false},
        {1000, kStranger, Verdict::Ask, 0, false},
        {1000 + WebAccess::kRememberedMs + 1, kStranger, Verdict::Ask, 0, false},
        {1000 + WebAccess::kRememberedMs + 1, kStranger, Verdict::Wait, 1000}}},
      {"a guard that did not answer is no wrong token",
       {{0, kStranger, Verdict::Ask, 0, std::nullopt}, {1, kStranger, Verdict::Ask, 0, false}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    WebAccess access(hashed());
    walk(access, testCase.steps);
  }
}

// What once locked the parent out: wrong tokens from everywhere, of the phone's own pairing and of
// others, never keep the phone's own token from the guard.
TEST(WebAccessTest, ThePhonesTokenIsAlwaysAskedAbout) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"guesses at the phone's pairing are wrong without asking, and wait like any pairing's",
       {{10, kGuessAtPhone, Verdict::Wrong},
        {11, kGuessAtPhone, Verdict::Wait, 999},
        {12, kPhone, Verdict::Believed},
        {WebAccess::kBelievedMs, kPhone, Verdict::Ask, 0, true},
        {WebAccess::kBelievedMs, kGuessAtPhone, Verdict::Wrong}}},
      {"the phone beside its own pairing's longest wait",
       {{10, kGuessAtPhone, Verdict::Wrong},
        {1010, kGuessAtPhone, Verdict::Wrong},
        {3010, kGuessAtPhone, Verdict::Wrong},
        {3011, kGuessAtPhone, Verdict::Wait, 3999},
        {5000, kPhone, Verdict::Ask, 0, true}}},
      {"the phone after the shared rate is spent",
       [] {
         // The phone's own first check took one of the burst.
         std::vector<Step> steps;
         for (int i = 0; i < WebAccess::kUnknownBurst - 1; ++i)
           steps.push_back({10, tokenOf("1000" + std::string(i < 10 ? "000" : "00") + std::to_string(i), 'a'),
                            Verdict::Ask, 0, false});
         // A tenth of one came back in those 10 ms: 90 ms to the next.
         steps.push_back({10, tokenOf("20000000", 'a'), Verdict::Wait, 90});
         steps.push_back({10, kGuessAtPhone, Verdict::Wait, 90});
         steps.push_back({WebAccess::kBelievedMs, kPhone, Verdict::Ask, 0, true});
         return steps;
       }()},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    WebAccess access = knowingThePhone();
    walk(access, testCase.steps);
  }
}

TEST(WebAccessTest, PairingsThePageDoesNotKnowShareARate) {
  WebAccess access(hashed());
  std::int64_t asked = 0;
  // A burst, then as many a second as the rate gives, however many pairings are tried.
  for (std::int64_t at = 0; at < 10'000; at += 10) {
    const std::string pairing = std::to_string(10'000'000 + at);
    const WebAccess::Decision decided = access.decide(tokenOf(pairing, 'a'), at);
    if (decided.verdict == Verdict::Ask) {
      ++asked;
      access.checked(tokenOf(pairing, 'a'), false, at);
    } else {
      EXPECT_EQ(decided.verdict, Verdict::Wait);
      EXPECT_GT(decided.waitMs, 0);
    }
  }
  EXPECT_EQ(asked, WebAccess::kUnknownBurst + 10 * WebAccess::kUnknownPerSecond - 1);
}

TEST(WebAccessTest, OnePairingThePageDoesNotKnowIsAskedAboutOneTokenAtATime) {
  WebAccess access(hashed());
  EXPECT_EQ(access.decide(kStranger, 0).verdict, Verdict::Ask);
  // Another guess meanwhile waits; the same token (a phone's pages at once) is asked about too.
  EXPECT_EQ(access.decide(tokenOf("00000001", 'b'), 0), (WebAccess::Decision{Verdict::Wait, 1000}));
  EXPECT_EQ(access.decide(kStranger, 0).verdict, Verdict::Ask);
  EXPECT_EQ(access.decide(kOtherStranger, 0).verdict, Verdict::Ask);
  access.checked(kStranger, std::nullopt, 5);
  EXPECT_EQ(access.decide(tokenOf("00000001", 'b'), 6), (WebAccess::Decision{Verdict::Wait, 1000}));
  access.checked(kStranger, true, 7);
  EXPECT_EQ(access.decide(kStranger, 8).verdict, Verdict::Believed);
  EXPECT_EQ(access.decide(tokenOf("00000001", 'b'), 9).verdict, Verdict::Wrong);
}

TEST(WebAccessTest, ATokenTheGuardTookIsBelievedAFewSecondsOnlyAndARevokedOneIsForgotten) {
  WebAccess access = knowingThePhone();
  walk(access, {{WebAccess::kBelievedMs - 1, kPhone, Verdict::Believed},
                {WebAccess::kBelievedMs, kPhone, Verdict::Ask, 0, true},
                {WebAccess::kBelievedMs + 1, kPhone, Verdict::Believed}});
  // Revoked: a change the guard refused ends the belief, and the next read is a stranger's: it
  // takes from the shared rate and waits after the guard's no.
  access.revoked(kPhone, 4000);
  EXPECT_TRUE(access.takeKnownChanged());
  walk(access, {{4001, kPhone, Verdict::Ask, 0, false}, {4002, kPhone, Verdict::Wait, 999}});
}

TEST(WebAccessTest, TheKnownTokensOutliveARestart) {
  WebAccess before = knowingThePhone();
  EXPECT_TRUE(before.takeKnownChanged());
  EXPECT_FALSE(before.takeKnownChanged());
  const std::string kept = before.knownText();
  EXPECT_EQ(kept, "0123abcd h:" + kPhone + "\n");

  WebAccess after(hashed());
  after.readKnown(kept + "not-hex h:x\n");
  // Every one of the rate spent by strangers, and the phone's pairing guessed at: the phone's
  // token still goes to the guard.
  for (int i = 0; i < WebAccess::kUnknownBurst; ++i) {
    const std::string stranger = tokenOf(std::to_string(30'000'000 + i), 'a');
    ASSERT_EQ(after.decide(stranger, 0).verdict, Verdict::Ask);
    after.checked(stranger, false, 0);
  }
  walk(after, {{0, kGuessAtPhone, Verdict::Wait, 1000 / WebAccess::kUnknownPerSecond},
               {0, kPhone, Verdict::Ask, 0, true}});
  EXPECT_FALSE(after.takeKnownChanged());
  EXPECT_EQ(after.knownText(), kept);
}

// No table fills and then refuses: the waits forget the stalest, the known the longest unused.
TEST(WebAccessTest, TheTablesForgetTheStalestAndNeverThePhone) {
  WebAccess access = knowingThePhone();
  std::int64_t at = 0;
  for (std::size_t i = 0; i < WebAccess::kMostWaits + 100; ++i) {
    at += 1000 / WebAccess::kUnknownPerSecond;
    const std::string stranger = tokenOf(std::to_string(40'000'000 + i), 'a');
    ASSERT_EQ(access.decide(stranger, at).verdict, Verdict::Ask) << i;
    access.checked(stranger, false, at);
  }
  EXPECT_EQ(access.decide(kPhone, at).verdict, Verdict::Ask);
  access.checked(kPhone, true, at);
  // The first stranger's wait was forgotten first; the latest's is still there.
  EXPECT_EQ(access.decide(tokenOf("40000000", 'a'), at + 1).verdict, Verdict::Ask);
  EXPECT_EQ(
      access.decide(tokenOf(std::to_string(40'000'000 + WebAccess::kMostWaits + 99), 'a'), at + 1).verdict,
      Verdict::Wait);

  // More pairings taken than are kept: the longest unused goes, never one in use.
  WebAccess known(hashed());
  for (std::size_t i = 0; i <= WebAccess::kMostKnown; ++i) {
    const std::string token = tokenOf(std::to_string(50'000'000 + i), 'a');
    const auto when = static_cast<std::int64_t>(i) * 1000;
    ASSERT_EQ(known.decide(token, when).verdict, Verdict::Ask);
    known.checked(token, true, when);
    known.decide(kPhone, when);
    known.checked(kPhone, true, when);
  }
  const std::string kept = known.knownText();
  EXPECT_EQ(kept.find("50000000 "), std::string::npos);
  EXPECT_NE(kept.find("0123abcd "), std::string::npos);
  EXPECT_NE(kept.find(std::to_string(50'000'000 + WebAccess::kMostKnown) + " "), std::string::npos);
}

TEST(WebAccessTest, OnlyATokenOfTheGuardsShapeIsAskedAbout) {
  const struct {
    std::string token;
    bool shaped;
  } cases[] = {
      {kPhone, true},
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
  for (const auto& testCase : cases) {
    EXPECT_EQ(WebAccess::tokenShaped(testCase.token), testCase.shaped) << testCase.token;
    WebAccess access(hashed());
    EXPECT_EQ(access.decide(testCase.token, 0).verdict, testCase.shaped ? Verdict::Ask : Verdict::Wrong);
  }
}

}  // namespace
}  // namespace kelvara::web
