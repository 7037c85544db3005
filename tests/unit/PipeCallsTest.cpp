#include "guard/PipeCalls.h"

#include "budget/PasswordHash.h"
#include "guard/wire/PipeFrames.h"
#include "platform/SystemCrypto.h"
#include "tests/support/GuardWorld.h"

#include <gtest/gtest.h>

#include <functional>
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
  int told = 0;                      // news told, a call that made some
  PipeCalls calls{world.service,
                  [this](std::uint32_t account) {
                    named.push_back(account);
                    return account == kChild ? std::string("child") : std::string("someone");
                  },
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
