#include "guard/PipeCalls.h"

#include "budget/PasswordHash.h"
#include "guard/wire/PipeFrames.h"
#include "platform/SystemCrypto.h"
#include "tests/support/GuardWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

using Fields = std::vector<std::string>;
using test::GuardWorld;
constexpr std::uint32_t kChild = GuardWorld::kChild;
constexpr std::uint32_t kParent = GuardWorld::kParent;
const std::string kPassword = GuardWorld::kPassword;

// The pipe's calls over the real guard: the service over a store and a ledger in memory.
struct PipeWorld {
  explicit PipeWorld(const PasswordHash& hash) : world(hash) { world.service.start(); }

  // The answer's fields, as the other end reads them; "*token" in a call is the paired phone's.
  Fields call(std::uint32_t caller, Fields fields) {
    for (auto& field : fields)
      if (field == "*token") field = token;
    const auto request = PipeMessage::request(fields);
    EXPECT_TRUE(request) << fields.front();
    if (!request) return {};
    outcome = calls.answer(caller, *request);
    PipeFrames frames(PipeFrames::kMostAnswerPayload);
    frames.append(outcome.reply);
    Fields read;
    EXPECT_EQ(frames.next(read), PipeFrames::Status::Frame);
    EXPECT_EQ(frames.pending(), 0u) << "one frame an answer";
    return read;
  }

  GuardWorld world;
  std::vector<std::uint32_t> named;  // the accounts whose names were asked for
  // The machine's accounts as the system spells them: the name asked for exempt or limit.
  std::vector<std::string> looked;
  std::optional<GuardCalls::Account> accountNamed(const std::string& name) {
    looked.push_back(name);
    if (name == "child" || name == "CHILD") return GuardCalls::Account{kChild, "child"};
    if (name == "parent") return GuardCalls::Account{kParent, "parent"};
    // An account whose name the ledger's list could not keep.
    if (name == "odd") return GuardCalls::Account{1002, "o:d,d"};
    return std::nullopt;
  }
  int told = 0;  // news told, a call that made some
  PipeCalls calls{world.service,
                  [this](std::uint32_t account) {
                    named.push_back(account);
                    return account == kChild ? std::string("child") : std::string("someone");
                  },
                  [this](const std::string& name) { return accountNamed(name); },
                  [this] { told += world.service.takeNews() ? 1 : 0; }, world.log};
  PipeCalls::Outcome outcome;
  std::string token;  // a phone's, paired by a case's before
};

void pairPhone(PipeWorld& t) {
  GuardService::Answer answer{};
  t.token = t.world.service.pair(kParent, kPassword, "phone", answer).value_or("");
}

void askForTime(PipeWorld& t) {
  t.calls.answer(kChild, {PipeMessage::Call::Ask, {}});
}

class PipeCallsTest : public ::testing::Test {
 protected:
  PasswordHash hasher{platform::systemCrypto(), 1000};
};

TEST_F(PipeCallsTest, EachCallIsTheGuardsAsOnTheBus) {
  struct Case {
    const char* name;
    std::function<void(PipeWorld&)> before;
    std::uint32_t caller;
    Fields call;
    Fields answer;
    bool paused;   // the connection holds the window's pause
    bool follows;  // the connection follows
    bool news;     // the followers hear of it
    const char* budget;
    const char* remaining = "010:00";
    bool dayPaused = false;        // the parent's pause, tied to no connection
    const char* request = "none";  // how the status's line begins
  };
  const auto none = [](PipeWorld&) {};
  const Case cases[] = {
      {"the parent's password",
       none,
       kParent,
       {"Check", kPassword},
       {"Accepted"},
       false,
       false,
       false,
       "010:00"},
      {"a wrong password", none, kChild, {"Check", "1"}, {"WrongPassword"}, false, false, false, "010:00"},
      {"the right one just after a wrong one, from the same account",
       [](PipeWorld& t) {
         t.calls.answer(kChild, {PipeMessage::Call::Check, {"1"}});
       },
       kChild,
       {"Check", kPassword},
       {"TooSoon"},
       false,
       false,
       false,
       "010:00"},
      {"CheckWait: the same, whose TooSoon names the wait",
       [](PipeWorld& t) {
         for (const char* wrong : {"1", "2", "3"}) {
           t.world.nowMs += 2000;
           t.calls.answer(kChild, {PipeMessage::Call::Check, {wrong}});
         }
       },
       kChild,
       {"CheckWait", kPassword},
       {"TooSoon", "2"},
       false,
       false,
       false,
       "010:00"},
      {"CheckWait with the parent's password",
       none,
       kParent,
       {"CheckWait", kPassword},
       {"Accepted"},
       false,
       false,
       false,
       "010:00"},
      {"CheckWait with a wrong one",
       none,
       kChild,
       {"CheckWait", "1"},
       {"WrongPassword"},
       false,
       false,
       false,
       "010:00"},
      {"the window's pause", none, kParent, {"Pause", kPassword}, {"Accepted"}, true, false, true, "010:00"},
      {"a pause without the password",
       none,
       kChild,
       {"Pause", "1"},
       {"WrongPassword"},
       false,
       false,
       false,
       "010:00"},
      {"a resume, anyone's",
       [](PipeWorld& t) {
         t.calls.answer(kParent, {PipeMessage::Call::Pause, {kPassword}});
       },
       kChild,
       {"Resume"},
       {"Accepted"},
       false,
       false,
       true,
       "010:00"},
      {"a save of a new budget",
       none,
       kParent,
       {"Saved", kPassword, "030:00", ""},
       {"Accepted"},
       false,
       false,
       true,
       "030:00",
       "030:00"},
      {"a save of more without the password",
       none,
       kChild,
       {"Saved", "1", "030:00", ""},
       {"WrongPassword"},
       false,
       false,
       false,
       "010:00"},
      {"a save of no budget",
       none,
       kParent,
       {"Saved", kPassword, "30", ""},
       {"Invalid"},
       false,
       false,
       false,
       "010:00"},
      {"today", none, kChild, {"Today"}, {"Today", "600", "0", "0", "0", ""}, false, false, false, "010:00"},
      {"today, paused",
       [](PipeWorld& t) {
         t.calls.answer(kParent, {PipeMessage::Call::Pause, {kPassword}});
       },
       kChild,
       {"Today"},
       {"Today", "600", "1", "0", "0", ""},
       false,
       false,
       false,
       "010:00"},
      {"today for an exempt account",
       [](PipeWorld& t) { t.world.service.exempt(kParent, kPassword, kParent, "parent"); },
       kParent,
       {"Today"},
       {"Today", "600", "0", "1", "0", ""},
       false,
       false,
       false,
       "010:00"},
      {"a request for more time",
       none,
       kChild,
       {"Ask"},
       {"Asked", "*"},
       false,
       false,
       true,
       "010:00",
       "010:00",
       false,
       "open,"},
      {"a request soon after one was answered",
       [](PipeWorld& t) {
         t.calls.answer(kChild, {PipeMessage::Call::Ask, {}});
         t.world.service.refuse(kParent, kPassword);
       },
       kChild,
       {"Ask"},
       {"TooSoon"},
       false,
       false,
       false,
       "010:00",
       "010:00",
       false,
       "refused,"},
      {"following", none, kChild, {"Follow"}, {"Accepted"}, false, true, false, "010:00"},
      {"more time, answering the child's request",
       askForTime,
       kParent,
       {"Give", kPassword, "15"},
       {"Accepted"},
       false,
       false,
       true,
       "010:00",
       "025:00",
       false,
       "given 15 minutes,"},
      {"more time with no request open",
       none,
       kParent,
       {"Give", kPassword, "1"},
       {"Accepted"},
       false,
       false,
       true,
       "010:00",
       "011:00"},
      {"more time with a paired phone's token",
       pairPhone,
       kParent,
       {"Give", "*token", "5"},
       {"Accepted"},
       false,
       false,
       true,
       "010:00",
       "015:00"},
      {"more time from the child, without the password",
       askForTime,
       kChild,
       {"Give", "1", "15"},
       {"WrongPassword"},
       false,
       false,
       false,
       "010:00",
       "010:00",
       false,
       "open,"},
      {"more time just after a wrong password, from the same account",
       [](PipeWorld& t) {
         t.calls.answer(kChild, {PipeMessage::Call::Give, {"1", "15"}});
       },
       kChild,
       {"Give", kPassword, "15"},
       {"TooSoon"},
       false,
       false,
       false,
       "010:00"},
      {"no minutes", none, kParent, {"Give", kPassword, "0"}, {"Invalid"}, false, false, false, "010:00"},
      {"more minutes than the guard gives at once",
       none,
       kParent,
       {"Give", kPassword, "1000"},
       {"Invalid"},
       false,
       false,
       false,
       "010:00"},
      {"past 32 bits of minutes",
       none,
       kParent,
       {"Give", kPassword, "4294967296"},
       {"Invalid"},
       false,
       false,
       false,
       "010:00"},
      {"minutes that are no number",
       none,
       kParent,
       {"Give", kPassword, "15m"},
       {"Invalid"},
       false,
       false,
       false,
       "010:00"},
      {"minutes with a leading zero",
       none,
       kParent,
       {"Give", kPassword, "015"},
       {"Invalid"},
       false,
       false,
       false,
       "010:00"},
      {"the child's request refused",
       askForTime,
       kParent,
       {"Refuse", kPassword},
       {"Accepted"},
       false,
       false,
       true,
       "010:00",
       "010:00",
       false,
       "refused,"},
      {"a refusal with no request open",
       none,
       kParent,
       {"Refuse", kPassword},
       {"Invalid"},
       false,
       false,
       false,
       "010:00"},
      {"a refusal without the password",
       askForTime,
       kChild,
       {"Refuse", "1"},
       {"WrongPassword"},
       false,
       false,
       false,
       "010:00",
       "010:00",
       false,
       "open,"},
      {"the parent's pause of the day",
       none,
       kParent,
       {"PauseDay", kPassword},
       {"Accepted"},
       false,
       false,
       true,
       "010:00",
       "010:00",
       true},
      {"the day's pause with a paired phone's token",
       pairPhone,
       kParent,
       {"PauseDay", "*token"},
       {"Accepted"},
       false,
       false,
       true,
       "010:00",
       "010:00",
       true},
      {"the day's pause without the password",
       none,
       kChild,
       {"PauseDay", "1"},
       {"WrongPassword"},
       false,
       false,
       false,
       "010:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeWorld t(hasher);
    c.before(t);
    t.world.service.takeNews();
    t.told = 0;
    Fields answer = t.call(c.caller, c.call);
    // A request's id is the guard's random number.
    if (c.answer.size() == 2 && c.answer[1] == "*" && answer.size() == 2 && answer[1] != "0") answer[1] = "*";
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(t.outcome.paused, c.paused);
    EXPECT_EQ(t.outcome.follows, c.follows);
    if (c.news) {
      EXPECT_EQ(t.told, 1) << "told at once";
    }
    EXPECT_FALSE(t.world.service.takeNews()) << "no news left untold";
    EXPECT_EQ(t.outcome.dayPaused, c.dayPaused);
    EXPECT_EQ(t.world.line("budget"), c.budget);
    EXPECT_EQ(t.world.remaining(), c.remaining);
    EXPECT_EQ(t.world.line("request").rfind(c.request, 0), 0u) << t.world.line("request");
  }
}

TEST_F(PipeCallsTest, ThePlanTheAccountsAndThePasswordAreTheParentsAsOnTheBus) {
  struct Case {
    const char* name;
    std::function<void(PipeWorld&)> before;
    std::uint32_t caller;
    Fields call;
    Fields answer;
    const char* line;  // a line of the status after the call
    const char* value;
    std::vector<std::string> looked = {};  // the names asked of the system
  };
  const auto none = [](PipeWorld&) {};
  const auto childExempt = [](PipeWorld& t) { t.world.service.exempt(kParent, kPassword, kChild, "child"); };
  const Case cases[] = {
      {"a plan for every day, today's with it",
       none,
       kParent,
       {"SetPlan", kPassword, "30", "1,2,3,4,5,6,7"},
       {"Accepted"},
       "remaining",
       "030:00"},
      {"the weekend: not today (a Tuesday)",
       none,
       kParent,
       {"SetPlan", kPassword, "45", "6,7"},
       {"Accepted"},
       "budget",
       "010:00"},
      {"the weekend, in the plan",
       none,
       kParent,
       {"SetPlan", kPassword, "45", "6,7"},
       {"Accepted"},
       "plan",
       "mon 10, tue 10, wed 10, thu 10, fri 10, sat 45, sun 45"},
      {"a plan with a paired phone's token",
       pairPhone,
       kParent,
       {"SetPlan", "*token", "20", "2"},
       {"Accepted"},
       "remaining",
       "020:00"},
      {"a plan without the password",
       none,
       kChild,
       {"SetPlan", "1", "999", "2"},
       {"WrongPassword"},
       "remaining",
       "010:00"},
      {"a plan of more minutes than a day's",
       none,
       kParent,
       {"SetPlan", kPassword, "1000", "2"},
       {"Invalid"},
       "remaining",
       "010:00"},
      {"minutes that are no number",
       none,
       kParent,
       {"SetPlan", kPassword, "30m", "2"},
       {"Invalid"},
       "remaining",
       "010:00"},
      {"past 32 bits of minutes",
       none,
       kParent,
       {"SetPlan", kPassword, "4294967296", "2"},
       {"Invalid"},
       "remaining",
       "010:00"},
      {"no weekday", none, kParent, {"SetPlan", kPassword, "30", "8"}, {"Invalid"}, "remaining", "010:00"},
      {"no days", none, kParent, {"SetPlan", kPassword, "30", ""}, {"Invalid"}, "remaining", "010:00"},
      {"days that are no list",
       none,
       kParent,
       {"SetPlan", kPassword, "30", "tue"},
       {"Invalid"},
       "remaining",
       "010:00"},
      {"an account exempt, by the system's name",
       none,
       kParent,
       {"Exempt", kPassword, "CHILD"},
       {"Accepted"},
       "exempt accounts",
       "child (uid 1001)",
       {"CHILD"}},
      {"an exempt account counted again",
       childExempt,
       kParent,
       {"Limit", kPassword, "child"},
       {"Accepted"},
       "exempt accounts",
       "none",
       {"child"}},
      {"exempt without the password",
       none,
       kChild,
       {"Exempt", "1", "child"},
       {"WrongPassword"},
       "exempt accounts",
       "none",
       {"child"}},
      {"limit without the password",
       childExempt,
       kChild,
       {"Limit", "1", "child"},
       {"WrongPassword"},
       "exempt accounts",
       "child (uid 1001)",
       {"child"}},
      {"a name that is no account",
       none,
       kParent,
       {"Exempt", kPassword, "nobody"},
       {"Invalid"},
       "exempt accounts",
       "none",
       {"nobody"}},
      {"an account whose name the ledger cannot list",
       none,
       kParent,
       {"Exempt", kPassword, "odd"},
       {"Invalid"},
       "exempt accounts",
       "none",
       {"odd"}},
      {"a new password",
       none,
       kParent,
       {"SetPassword", kPassword, "1234"},
       {"Accepted"},
       "remaining",
       "010:00"},
      {"a new password without the current one",
       none,
       kChild,
       {"SetPassword", "1", "1234"},
       {"WrongPassword"},
       "remaining",
       "010:00"},
      {"a new password that is none",
       none,
       kParent,
       {"SetPassword", kPassword, "12ab"},
       {"Invalid"},
       "remaining",
       "010:00"},
      {"a paired phone's token is no password for a new one",
       pairPhone,
       kParent,
       {"SetPassword", "*token", "1234"},
       {"WrongPassword"},
       "remaining",
       "010:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeWorld t(hasher);
    c.before(t);
    EXPECT_EQ(t.call(c.caller, c.call), c.answer);
    EXPECT_EQ(t.world.line(c.line), c.value);
    EXPECT_EQ(t.looked, c.looked);
    // The new password is the one the guard takes from now on, the old one no longer.
    const bool changed = c.call.front() == "SetPassword" && c.answer == Fields{"Accepted"};
    t.world.nowMs += 60000;
    EXPECT_EQ(t.call(kParent, {"Check", "1234"}), Fields{changed ? "Accepted" : "WrongPassword"});
  }
}

TEST_F(PipeCallsTest, TheHistoryAndThePlanAreAnyonesAsTheGuardHasThem) {
  PipeWorld t(hasher);
  t.world.seconds(90);
  ASSERT_EQ(t.world.service.give(kParent, kPassword, 5), GuardService::Answer::Accepted);
  ASSERT_EQ(t.world.service.setPlan(kParent, kPassword, 45, {6, 7}), GuardService::Answer::Accepted);
  std::string days;
  for (const auto& day : t.world.service.history(3))
    days += day.day + " " + std::to_string(day.budgetSeconds) + " " + std::to_string(day.usedSeconds) + " " +
            std::to_string(day.restorations) + " " + std::to_string(day.extraSeconds) + "\n";
  ASSERT_EQ(days, "2026-12-15 600 90 0 300\n");
  for (const std::uint32_t caller : {kChild, kParent, 4242u}) {
    SCOPED_TRACE(caller);
    EXPECT_EQ(t.call(caller, {"History", "3"}), (Fields{"History", days}));
    EXPECT_EQ(t.call(caller, {"Plan"}), (Fields{"Plan", "10", "10", "10", "10", "10", "45", "45"}));
  }
  EXPECT_EQ(t.call(kChild, {"History", "0"}), (Fields{"History", ""}));
  EXPECT_EQ(t.call(kChild, {"History", "three"}), Fields{"Invalid"});
  EXPECT_EQ(t.named, std::vector<std::uint32_t>{}) << "no account's name asked";
}

TEST_F(PipeCallsTest, TheStatusIsAnyonesAndTheGuardsOwnText) {
  PipeWorld t(hasher);
  t.world.seconds(3);
  for (const std::uint32_t caller : {kChild, kParent, 4242u}) {
    SCOPED_TRACE(caller);
    EXPECT_EQ(t.call(caller, {"Status"}), (Fields{"Status", t.world.service.status()}));
  }
  EXPECT_EQ(t.named, std::vector<std::uint32_t>{}) << "no account's name asked";
}

TEST_F(PipeCallsTest, AStatusTooLongForAnAnswerIsCutAtALine) {
  PipeWorld t(hasher);
  // Sessions enough for a status of twice what an answer holds.
  for (int i = 0; i < 1500; ++i)
    t.world.sessions.push_back({"s" + std::to_string(i), std::string(40, 'c'), kChild});
  t.world.seconds(1);
  const std::string whole = t.world.service.status();
  ASSERT_GT(whole.size(), PipeFrames::kMostAnswerPayload);
  const Fields answer = t.call(kChild, {"Status"});
  ASSERT_EQ(answer.size(), 2u);
  const std::string& cut = answer[1];
  EXPECT_LE(cut.size(), PipeFrames::kMostAnswerPayload);
  ASSERT_GT(cut.size(), 4u);
  EXPECT_EQ(cut.substr(cut.size() - 4), "...\n");
  EXPECT_EQ(whole.compare(0, cut.size() - 4, cut, 0, cut.size() - 4), 0) << "the status's first lines";
}

TEST_F(PipeCallsTest, ARequestIsTheCallersAccountsByTheSystemsName) {
  PipeWorld t(hasher);
  const Fields asked = t.call(kChild, {"Ask"});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(t.named, std::vector<std::uint32_t>{kChild});
  EXPECT_NE(t.world.line("request").find("from child"), std::string::npos) << t.world.line("request");
  EXPECT_EQ(t.call(kChild, {"Today"}), (Fields{"Today", "600", "0", "0", asked[1], "open"}));
}

TEST_F(PipeCallsTest, TheWindowsPauseEndsWithItsConnection) {
  PipeWorld t(hasher);
  ASSERT_EQ(t.call(kParent, {"Pause", kPassword}), Fields{"Accepted"});
  t.world.seconds(10);
  EXPECT_EQ(t.world.remaining(), "010:00");
  t.told = 0;
  t.calls.pauserGone();
  EXPECT_EQ(t.told, 1);
  t.world.seconds(10);
  EXPECT_EQ(t.world.remaining(), "009:50");

  // The parent's command's pause is no window's: a connection going does not end it.
  ASSERT_EQ(t.world.service.pauseDay(kParent, kPassword), GuardService::Answer::Accepted);
  t.calls.pauserGone();
  t.world.seconds(10);
  EXPECT_EQ(t.world.remaining(), "009:50");
}

}  // namespace
}  // namespace kelvara::guard
