#include "guard/GuardCalls.h"

#include "budget/PasswordHash.h"
#include "platform/SystemCrypto.h"
#include "tests/support/GuardWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

using test::GuardWorld;
using Answer = GuardService::Answer;
constexpr std::uint32_t kChild = GuardWorld::kChild;
constexpr std::uint32_t kParent = GuardWorld::kParent;
const std::string kPassword = GuardWorld::kPassword;

// Every carrier's calls over the real guard, on simulated time.
struct CallsWorld {
  explicit CallsWorld(const PasswordHash& hash) : world(hash) {
    world.service.start();
    world.seconds(1);
    world.service.takeNews();
  }
  // The account's calls, until the guard takes no more of them for now.
  void flood(std::uint32_t caller) {
    while (calls.other(caller) == Answer::Accepted) {
    }
  }
  std::size_t lines() const {
    const std::string text = world.log.str();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  GuardWorld world;
  int told = 0;      // news the carrier told
  int lookedUp = 0;  // names and accounts the carrier was asked to look up
  GuardCalls calls{world.service, [this] { told += world.service.takeNews() ? 1 : 0; }, world.log};
};

// Each call as a carrier makes it, with the parent's password where it takes one: true when it
// was refused as too soon (nothing, for the calls that answer with something else).
struct Call {
  const char* name;
  std::function<bool(CallsWorld&, std::uint32_t)> refused;
};

class GuardCallsTest : public ::testing::Test {
 protected:
  PasswordHash hasher{platform::systemCrypto(), 1000};
  const std::vector<Call> calls{
      {"Status", [](CallsWorld& t, std::uint32_t c) { return !t.calls.status(c); }},
      {"Overview", [](CallsWorld& t, std::uint32_t c) { return !t.calls.overview(c); }},
      {"History", [](CallsWorld& t, std::uint32_t c) { return !t.calls.history(c, 7); }},
      {"Plan", [](CallsWorld& t, std::uint32_t c) { return !t.calls.plan(c); }},
      {"Today", [](CallsWorld& t, std::uint32_t c) { return !t.calls.today(c); }},
      {"Check",
       [](CallsWorld& t, std::uint32_t c) { return t.calls.check(c, kPassword) == Answer::TooSoon; }},
      {"Pause",
       [](CallsWorld& t, std::uint32_t c) { return t.calls.pause(c, kPassword) == Answer::TooSoon; }},
      {"Resume",
       [](CallsWorld& t, std::uint32_t c) { return t.calls.resume(c, "asked") == Answer::TooSoon; }},
      {"Saved", [](CallsWorld& t,
                   std::uint32_t c) { return t.calls.saved(c, kPassword, "030:00", "") == Answer::TooSoon; }},
      {"SetPassword",
       [](CallsWorld& t, std::uint32_t c) {
         return t.calls.password(c, kPassword, "1234") == Answer::TooSoon;
       }},
      {"Ask",
       [](CallsWorld& t, std::uint32_t c) {
         return !t.calls.ask(c, [&t](std::uint32_t) {
           ++t.lookedUp;
           return std::string("child");
         });
       }},
      {"Give",
       [](CallsWorld& t, std::uint32_t c) { return t.calls.give(c, kPassword, 5) == Answer::TooSoon; }},
      {"Refuse",
       [](CallsWorld& t, std::uint32_t c) { return t.calls.refuse(c, kPassword) == Answer::TooSoon; }},
      {"SetPlan",
       [](CallsWorld& t, std::uint32_t c) {
         return t.calls.setPlan(c, kPassword, 30, {1, 2}) == Answer::TooSoon;
       }},
      {"Exempt",
       [](CallsWorld& t, std::uint32_t c) {
         return t.calls.exempt(
                    c, kPassword,
                    [&t] {
                      ++t.lookedUp;
                      return std::optional<GuardCalls::Account>({1002, "other"});
                    },
                    true) == Answer::TooSoon;
       }},
      {"PauseDay",
       [](CallsWorld& t, std::uint32_t c) { return t.calls.pauseDay(c, kPassword) == Answer::TooSoon; }},
      {"Pair",
       [](CallsWorld& t, std::uint32_t c) {
         Answer answer{};
         t.calls.pair(c, kPassword, "phone", answer);
         return answer == Answer::TooSoon;
       }},
      {"Pairings",
       [](CallsWorld& t, std::uint32_t c) {
         std::vector<Pairing> listed;
         return t.calls.pairings(c, kPassword, listed) == Answer::TooSoon;
       }},
      {"Unpair", [](CallsWorld& t,
                    std::uint32_t c) { return t.calls.unpair(c, kPassword, "00000000") == Answer::TooSoon; }},
      {"Follow", [](CallsWorld& t, std::uint32_t c) { return t.calls.follow(c) == Answer::TooSoon; }},
  };
};

TEST_F(GuardCallsTest, AnAccountThatCallsTooOftenIsRefusedBeforeAnyWork) {
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    CallsWorld t(hasher);
    t.flood(kChild);
    const std::string before = t.world.service.status();
    const auto storeWrites = t.world.store.writes.size();
    const int ledgerKeeps = t.world.ledger.keeps;
    const std::size_t lines = t.lines();
    // Even with the parent's password: the account's calls are not even looked at.
    EXPECT_TRUE(call.refused(t, kChild));
    EXPECT_EQ(t.world.service.status(), before);
    EXPECT_EQ(t.world.store.writes.size(), storeWrites);
    EXPECT_EQ(t.world.ledger.keeps, ledgerKeeps);
    EXPECT_EQ(t.lookedUp, 0) << "nothing looked up for a refused call";
    EXPECT_EQ(t.told, 0);
    EXPECT_EQ(t.lines(), lines) << "its account's refusals were said once already: " << t.world.log.str();
    EXPECT_FALSE(call.refused(t, kParent)) << "another account's call is taken";
  }
}

TEST_F(GuardCallsTest, AnAccountsCallsAreTakenAgainAfterAMoment) {
  CallsWorld t(hasher);
  t.flood(kChild);
  EXPECT_FALSE(t.calls.today(kChild));
  t.world.nowMs += 1000;
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(t.calls.today(kChild)) << i;
  EXPECT_FALSE(t.calls.today(kChild)) << "twenty a second";
}

TEST_F(GuardCallsTest, RefusedCallsAreCountedNotLogged) {
  CallsWorld t(hasher);
  const std::size_t before = t.lines();
  for (int i = 0; i < 10000; ++i)
    t.calls.saved(kChild, "1", "999:00", "");
  EXPECT_LE(t.lines(), before + 3) << "a wrong password's line, the first try too soon's and one line of "
                                      "refusals: "
                                   << t.world.log.str();
  EXPECT_NE(t.world.log.str().find("uid 1001 calls more often than the guard takes: 1 call refused"),
            std::string::npos)
      << t.world.log.str();
  const std::size_t afterFirst = t.lines();
  t.world.nowMs += 30000;
  t.calls.tick();
  EXPECT_EQ(t.lines(), afterFirst) << "no line within the minute";
  t.world.nowMs += 30000;
  t.calls.tick();
  EXPECT_EQ(t.lines(), afterFirst + 1);
  EXPECT_NE(t.world.log.str().find("uid 1001 calls more often than the guard takes: 9899 calls refused"),
            std::string::npos)
      << t.world.log.str();
  t.world.nowMs += 120000;
  t.calls.tick();
  EXPECT_EQ(t.lines(), afterFirst + 1) << "nothing more refused, nothing more said";
}

}  // namespace
}  // namespace kelvara::guard
