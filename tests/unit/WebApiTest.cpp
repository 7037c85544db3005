#include "web/WebApi.h"

#include "tests/support/FakeGuardApi.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace kelvara::web {
namespace {

using nlohmann::json;

class WebApiTest : public ::testing::Test {
 protected:
  FakeGuardApi guard;
  std::int64_t nowMs = 100'000;
  WebApi api{guard, [this] { return nowMs; }, "kid-pc"};
  const std::string token = guard.tokens.front();

  WebResponse ask(const std::string& method, const std::string& path, const std::string& body = "",
                  const std::string& from = "10.0.0.2", std::map<std::string, std::string> query = {}) {
    return api.handle(WebRequest{method, path, std::move(query), body, token, from});
  }
  WebResponse askWith(const std::string& with, const std::string& path,
                      const std::string& from = "10.0.0.2") {
    return api.handle(WebRequest{"GET", path, {}, "", with, from});
  }
};

TEST_F(WebApiTest, EachCallIsTheGuardsWithThePhonesToken) {
  const struct {
    const char* method;
    const char* path;
    std::string body;
    int status;
    std::vector<std::string> calls;  // after the token's check
  } cases[] = {
      {"POST", "/api/give", R"({"minutes": 15})", 200, {"Give " + token + " 15"}},
      {"POST", "/api/give", R"({"minutes": 999})", 200, {"Give " + token + " 999"}},
      {"POST", "/api/give", R"({"minutes": 0})", 400, {}},
      {"POST", "/api/give", R"({"minutes": 1000})", 400, {}},
      {"POST", "/api/give", R"({"minutes": 1.5})", 400, {}},
      {"POST", "/api/give", R"({"minutes": true})", 400, {}},
      {"POST", "/api/give", R"({"minutes": "15"})", 400, {}},
      {"POST", "/api/give", R"({})", 400, {}},
      {"POST", "/api/give", R"([15])", 400, {}},
      {"POST", "/api/give", R"({"minutes": 15)", 400, {}},
      {"POST", "/api/give", "", 400, {}},
      {"POST", "/api/refuse", "", 200, {"Refuse " + token}},
      {"POST", "/api/pause", "", 200, {"PauseDay " + token}},
      {"POST", "/api/resume", "", 200, {"Resume"}},
      {"POST", "/api/unpair", "", 200, {"UnpairToken " + token}},
      {"POST", "/api/plan", R"({"minutes": 90, "weekdays": [6, 7]})", 200, {"SetPlan " + token + " 90 6 7"}},
      {"POST", "/api/plan", R"({"minutes": 0, "weekdays": [1]})", 200, {"SetPlan " + token + " 0 1"}},
      {"POST", "/api/plan", R"({"minutes": 90, "weekdays": []})", 400, {}},
      {"POST", "/api/plan", R"({"minutes": 90, "weekdays": [0]})", 400, {}},
      {"POST", "/api/plan", R"({"minutes": 90, "weekdays": [8]})", 400, {}},
      {"POST", "/api/plan", R"({"minutes": 90, "weekdays": 1})", 400, {}},
      {"POST", "/api/plan", R"({"minutes": 90, "weekdays": [1,2,3,4,5,6,7,1]})", 400, {}},
      {"POST", "/api/plan", R"({"weekdays": [1]})", 400, {}},
      {"GET", "/api/give", "", 405, {}},
      {"GET", "/api/unpair", "", 405, {}},
      {"POST", "/api/today", "", 405, {}},
      {"PUT", "/api/give", "", 405, {}},
      {"GET", "/api/nothing", "", 404, {}},
      {"POST", "/api/nothing", "", 404, {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(std::string(testCase.method) + " " + testCase.path + " " + testCase.body);
    guard.calls.clear();
    const WebResponse answer = ask(testCase.method, testCase.path, testCase.body);
    EXPECT_EQ(answer.status, testCase.status) << answer.body;
    EXPECT_FALSE(json::parse(answer.body, nullptr, false).is_discarded()) << answer.body;
    std::vector<std::string> changes;
    for (const auto& call : guard.calls)
      if (call.rfind("Check", 0) != 0) changes.push_back(call);
    EXPECT_EQ(changes, testCase.calls);
  }
}

TEST_F(WebApiTest, TheGuardsRefusalsAreTheAnswers) {
  const struct {
    GuardAnswer answer;
    int status;
  } cases[] = {{GuardAnswer::WrongPassword, 401},
               {GuardAnswer::TooSoon, 429},
               {GuardAnswer::Invalid, 409},
               {GuardAnswer::Unreachable, 503},
               {GuardAnswer::Unsupported, 501}};
  for (const auto& testCase : cases) {
    guard.nextChange = testCase.answer;
    EXPECT_EQ(ask("POST", "/api/refuse").status, testCase.status);
  }
}

TEST_F(WebApiTest, TodayIsTheGuardsOverviewAsThePageShowsIt) {
  const WebResponse answer = ask("GET", "/api/today");
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body),
            (json{{"remainingSeconds", 1800},
                  {"paused", false},
                  {"pause", "none"},
                  {"today", "2026-12-17"},
                  {"budget", "120:00"},
                  {"budgetSeconds", 7200},
                  {"countedBy", "guard and program"},
                  {"countedSessions", {{{"id", "2"}, {"user", "bob"}}}},
                  {"extraTodayMinutes", 15},
                  {"extraTodaySeconds", 900},
                  {"request", {{"id", 7}, {"state", "open"}, {"from", "bob"}, {"at", "2026-12-17 14:03:00"}}},
                  {"exempt", {{{"name", "alice"}, {"uid", 1000}}, {{"name", "carol"}, {"uid", 1002}}}},
                  {"plan", {120, 120, 120, 120, 120, 180, 180}},
                  {"machine", "kid-pc"},
                  {"restorations",
                   {{{"kind", "count-raised"},
                     {"detail", "the count went up from 030:00 to 999:00"},
                     {"firstAt", "2026-12-17 14:00:00"},
                     {"lastAt", "2026-12-17 14:00:05"},
                     {"times", 2}}}}}));

  // Each field of the guard's as the page shows it: (what changes, the field, what it shows).
  const struct {
    const char* what;
    std::function<void(GuardOverview&)> change;
    const char* field;
    json shown;
  } cases[] = {
      {"no request yet", [](GuardOverview& day) { day.request = {}; }, "request",
       json{{"id", 0}, {"state", "none"}}},
      {"a request given 30 minutes",
       [](GuardOverview& day) {
         day.request = {7, "given", "bob", "14:03", 30};
       },
       "request", json{{"id", 7}, {"state", "given"}, {"minutes", 30}, {"from", "bob"}, {"at", "14:03"}}},
      {"a refused one",
       [](GuardOverview& day) {
         day.request = {8, "refused", "bob", "14:09", 0};
       },
       "request", json{{"id", 8}, {"state", "refused"}, {"from", "bob"}, {"at", "14:09"}}},
      {"the window's pause", [](GuardOverview& day) { day.pause = "window"; }, "paused", true},
      {"the command's pause", [](GuardOverview& day) { day.pause = "day"; }, "pause", "day"},
      {"nobody counted", [](GuardOverview& day) { day.countedSessions.clear(); }, "countedSessions",
       json::array()},
      {"no exempt account", [](GuardOverview& day) { day.exempt.clear(); }, "exempt", json::array()},
      {"nothing put back", [](GuardOverview& day) { day.restorations.clear(); }, "restorations",
       json::array()},
      {"the day not known yet", [](GuardOverview& day) { day.day.clear(); }, "budget", ""},
      {"the most a day holds", [](GuardOverview& day) { day.budgetSeconds = 999 * 60 + 59; }, "budget",
       "999:59"},
      {"a byte that is no UTF-8",
       [](GuardOverview& day) {
         day.exempt = {{1003,
                        "d\xff"
                        "n"}};
       },
       "exempt", json{{{"name", "d\xef\xbf\xbdn"}, {"uid", 1003}}}},
  };
  const GuardOverview before = guard.day;
  for (const auto& testCase : cases) {
    guard.day = before;
    testCase.change(guard.day);
    nowMs += 100;
    const WebResponse changed = ask("GET", "/api/today");
    ASSERT_EQ(changed.status, 200) << testCase.what;
    EXPECT_EQ(json::parse(changed.body)[testCase.field], testCase.shown) << testCase.what;
  }
  guard.reachable = false;
  nowMs += 100;
  EXPECT_EQ(ask("GET", "/api/today").status, 503);
}

TEST_F(WebApiTest, TheHistoryIsTheGuardsDays) {
  const WebResponse answer = ask("GET", "/api/history", "", "10.0.0.2", {{"days", "30"}});
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(json::parse(answer.body)["days"][0], (json{{"day", "2026-12-17"},
                                                       {"budgetSeconds", 7200},
                                                       {"usedSeconds", 5400},
                                                       {"restorations", 1},
                                                       {"extraSeconds", 900}}));
  EXPECT_EQ(guard.calls.back(), "History 30");
  ask("GET", "/api/history");
  EXPECT_EQ(guard.calls.back(), "History 7");
  for (const char* days : {"0", "401", "x", "-1", "7x", ""})
    EXPECT_EQ(ask("GET", "/api/history", "", "10.0.0.2", {{"days", days}}).status, 400) << days;
}

TEST_F(WebApiTest, NoTokenOrAWrongOneLearnsNothingAndAWrongOneWaits) {
  const std::string wrong = std::string("pair$0000000f$") + std::string(64, 'b');
  const std::string unpaired = R"({"error":"unpaired"})";
  EXPECT_EQ(askWith("", "/api/today").body, unpaired);
  EXPECT_EQ(askWith("", "/api/today").status, 401);
  EXPECT_EQ(askWith("", "/api/nothing").status, 401);
  EXPECT_TRUE(guard.calls.empty());
  // No token is no guess: no wait after it.
  EXPECT_EQ(askWith(token, "/api/today").status, 200);

  nowMs += 10'000;
  guard.calls.clear();
  const WebResponse refused = askWith(wrong, "/api/today");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, unpaired);
  // The next try from that address is not even checked until its wait is over, a right one neither.
  const WebResponse waiting = askWith(token, "/api/today");
  EXPECT_EQ(waiting.status, 429);
  EXPECT_EQ(waiting.retryAfterSeconds, 1);
  EXPECT_EQ(guard.calls, (std::vector<std::string>{"Check " + wrong}));
  // Another address is not held up.
  EXPECT_EQ(askWith(token, "/api/today", "10.0.0.3").status, 200);
  nowMs += 1000;
  EXPECT_EQ(askWith(token, "/api/today").status, 200);

  // A token of no shape is wrong without asking the guard.
  nowMs += 10'000;
  guard.calls.clear();
  EXPECT_EQ(askWith("580917", "/api/today", "10.0.0.4").status, 401);
  EXPECT_TRUE(guard.calls.empty());
  EXPECT_EQ(askWith(token, "/api/today", "10.0.0.4").status, 429);
}

TEST_F(WebApiTest, OneAddressHasOneTokenCheckedAtATime) {
  const std::string wrong = std::string("pair$0000000f$") + std::string(64, 'b');
  WebResponse meanwhile, elsewhere;
  guard.whileChecking = [&] {
    meanwhile = askWith(wrong, "/api/today");
    elsewhere = askWith(token, "/api/today", "10.0.0.3");
  };
  EXPECT_EQ(askWith(wrong, "/api/today").status, 401);
  EXPECT_EQ(meanwhile.status, 429);
  EXPECT_EQ(elsewhere.status, 200);
  EXPECT_EQ(guard.calls, (std::vector<std::string>{"Check " + wrong, "Check " + token}));
}

TEST_F(WebApiTest, AnAcceptedTokenIsAskedAgainAfterAFewSecondsAndARevokedOneChangesNothing) {
  EXPECT_EQ(askWith(token, "/api/today").status, 200);
  nowMs += WebAccess::kBelievedMs - 1;
  guard.calls.clear();
  EXPECT_EQ(askWith(token, "/api/today").status, 200);
  EXPECT_TRUE(guard.calls.empty());

  // Revoked: the guard refuses the change with it at once, and then every read.
  guard.tokens.clear();
  guard.nextChange = GuardAnswer::WrongPassword;
  EXPECT_EQ(ask("POST", "/api/give", R"({"minutes": 5})").status, 401);
  EXPECT_EQ(askWith(token, "/api/today").status, 401);
}

TEST_F(WebApiTest, PairingChecksTheTokenAndKeepsIt) {
  const struct {
    std::string body;
    int status;
    bool kept;
  } cases[] = {
      {json{{"token", token}}.dump(), 200, true},
      {R"({"token": 5})", 400, false},
      {R"({"toke": "x"})", 400, false},
      {"pair", 400, false},
      {json{{"token", std::string("pair$0000000f$") + std::string(64, 'b')}}.dump(), 401, false},
  };
  for (const auto& testCase : cases) {
    nowMs += 120'000;
    const WebResponse answer = api.handle(WebRequest{"POST", "/api/pair", {}, testCase.body, "", "10.0.0.9"});
    EXPECT_EQ(answer.status, testCase.status) << testCase.body;
    EXPECT_EQ(answer.keepToken.has_value(), testCase.kept) << testCase.body;
    if (testCase.kept) {
      EXPECT_EQ(*answer.keepToken, token);
    }
  }
  EXPECT_EQ(api.handle(WebRequest{"GET", "/api/pair", {}, "", "", "10.0.0.9"}).status, 405);
}

TEST_F(WebApiTest, APhoneEndsItsOwnPairingWithItsToken) {
  const struct {
    GuardAnswer answer;
    int status;
    json body;  // for 200
    bool forgotten;
  } cases[] = {
      {GuardAnswer::Done, 200, json{{"unpaired", true}}, true},
      // A guard without the call: the phone forgets its token all the same, and learns which
      // pairing the parent is to revoke on the computer.
      {GuardAnswer::Unsupported, 200, json{{"unpaired", false}, {"pairing", "0000000a"}}, true},
      {GuardAnswer::WrongPassword, 401, {}, false},
      {GuardAnswer::TooSoon, 429, {}, false},
      {GuardAnswer::Unreachable, 503, {}, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(static_cast<int>(testCase.answer));
    guard.nextChange = testCase.answer;
    nowMs += 100;
    const WebResponse answer = ask("POST", "/api/unpair");
    EXPECT_EQ(answer.status, testCase.status) << answer.body;
    EXPECT_EQ(answer.forgetToken, testCase.forgotten);
    if (testCase.status == 200) {
      EXPECT_EQ(json::parse(answer.body), testCase.body);
      // Not believed any more: the next call asks the guard about the token again.
      guard.calls.clear();
      ask("GET", "/api/today");
      EXPECT_EQ(guard.calls, (std::vector<std::string>{"Check " + token}));
    }
  }
  // No other call makes the phone forget its token.
  guard.nextChange = GuardAnswer::Done;
  EXPECT_FALSE(ask("POST", "/api/refuse").forgetToken);
}

TEST_F(WebApiTest, TheGuardsOwnWaitOrItsAbsenceIsNoFaultOfTheClient) {
  guard.reachable = false;
  EXPECT_EQ(askWith(token, "/api/today").status, 503);
  guard.reachable = true;
  EXPECT_EQ(askWith(token, "/api/today").status, 200);
}

}  // namespace
}  // namespace kelvara::web
