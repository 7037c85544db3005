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
  WebApi api{guard, [this] { return nowMs; }, [](const std::string& text) { return "h:" + text; }, "kid-pc"};
  const std::string token = guard.tokens.front();

  // As the page sends it: a change from its own origin, in JSON.
  static WebRequest fromThePage(const std::string& method, const std::string& path, const std::string& body,
                                const std::string& with, const std::string& from) {
    WebRequest request;
    request.method = method;
    request.path = path;
    request.body = body;
    request.token = with;
    request.client = from;
    request.host = "192.168.1.5:8443";
    if (method != "GET") {
      request.origin = "https://192.168.1.5:8443";
      request.contentType = "application/json";
    }
    return request;
  }
  WebResponse ask(const std::string& method, const std::string& path, const std::string& body = "",
                  const std::string& from = "10.0.0.2", std::map<std::string, std::string> query = {}) {
    WebRequest request = fromThePage(method, path, body, token, from);
    request.query = std::move(query);
    return api.handle(request);
  }
  WebResponse askWith(const std::string& with, const std::string& path,
                      const std::string& from = "10.0.0.2") {
    return api.handle(fromThePage("GET", path, "", with, from));
  }
  WebResponse pair(const std::string& body, const std::string& cookie = "") {
    WebRequest request = fromThePage("POST", "/api/pair", body, "", "10.0.0.9");
    request.cookieToken = cookie;
    return api.handle(request);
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
               {GuardAnswer::TooSoon, 401},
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

TEST_F(WebApiTest, NoTokenOrAWrongOneLearnsNothingAndAWrongOneMakesItsPairingWait) {
  const std::string wrong = std::string("pair$0000000f$") + std::string(64, 'b');
  const std::string unpaired = R"({"error":"unpaired"})";
  EXPECT_EQ(askWith("", "/api/today").body, unpaired);
  EXPECT_EQ(askWith("", "/api/today").status, 401);
  EXPECT_EQ(askWith("", "/api/nothing").status, 401);
  EXPECT_TRUE(guard.calls.empty());
  EXPECT_EQ(askWith(token, "/api/today").status, 200);

  nowMs += 10'000;
  guard.calls.clear();
  const WebResponse refused = askWith(wrong, "/api/today");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, unpaired);
  // That pairing's next token waits, unasked; the phone's, from the same address, is answered.
  const WebResponse waiting = askWith(wrong, "/api/today", "10.0.0.3");
  EXPECT_EQ(waiting.status, 429);
  EXPECT_EQ(waiting.retryAfterSeconds, 1);
  const WebResponse phone = askWith(token, "/api/today");
  EXPECT_EQ(phone.status, 200);
  EXPECT_EQ(phone.pairing, "0000000a");
  EXPECT_EQ(guard.calls, (std::vector<std::string>{"Check " + wrong, "Check " + token}));

  // A token of no shape is wrong without asking the guard, and holds nobody up.
  nowMs += 10'000;
  guard.calls.clear();
  EXPECT_EQ(askWith("580917", "/api/today", "10.0.0.4").status, 401);
  EXPECT_TRUE(guard.calls.empty());
  EXPECT_EQ(askWith(token, "/api/today", "10.0.0.4").status, 200);
}

// Guesses at the phone's own pairing, from everywhere, never reach the guard (whose own wait for a
// guessed-at pairing would hold the phone up), and the phone is answered beside them.
TEST_F(WebApiTest, GuessesAtThePhonesPairingNeverHoldItUp) {
  EXPECT_EQ(askWith(token, "/api/today").status, 200);
  guard.calls.clear();
  for (int i = 0; i < 200; ++i) {
    const std::string guess = "pair$0000000a$" + std::string(63, 'c') + "0123456789"[i % 10];
    const int status =
        askWith(guess, "/api/today", "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250))
            .status;
    EXPECT_TRUE(status == 401 || status == 429) << status;
    nowMs += 100;
    EXPECT_EQ(askWith(token, "/api/today").status, 200);
  }
  for (const auto& call : guard.calls)
    EXPECT_EQ(call, "Check " + token);
}

TEST_F(WebApiTest, OnePairingHasOneTokenCheckedAtATime) {
  const std::string wrong = std::string("pair$0000000f$") + std::string(64, 'b');
  const std::string alsoWrong = std::string("pair$0000000f$") + std::string(64, 'c');
  WebResponse meanwhile, phone;
  guard.whileChecking = [&] {
    meanwhile = askWith(alsoWrong, "/api/today", "10.0.0.3");
    phone = askWith(token, "/api/today");
  };
  EXPECT_EQ(askWith(wrong, "/api/today").status, 401);
  EXPECT_EQ(meanwhile.status, 429);
  EXPECT_EQ(phone.status, 200);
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

// The known tokens' hashes go where the daemon keeps them, each time they change, and are taken
// back at the next start.
TEST_F(WebApiTest, TheKnownTokensAreKept) {
  std::vector<std::string> kept;
  api.keepKnown("", [&](const std::string& text) { kept.push_back(text); });
  EXPECT_EQ(askWith(token, "/api/today").status, 200);
  nowMs += WebAccess::kBelievedMs;
  EXPECT_EQ(askWith(token, "/api/today").status, 200);
  EXPECT_EQ(kept, (std::vector<std::string>{"0000000a h:" + token + "\n"}));
  guard.tokens.clear();
  nowMs += WebAccess::kBelievedMs;
  EXPECT_EQ(askWith(token, "/api/today").status, 401);
  EXPECT_EQ(kept.back(), "");

  WebApi restarted{guard, [this] { return nowMs; }, [](const std::string& with) { return "h:" + with; }};
  restarted.keepKnown("0000000a h:" + token + "\n", [](const std::string&) {});
  guard.tokens = {token};
  // Every one of the strangers' rate spent: the known token is asked about all the same.
  for (int i = 0; i < WebAccess::kUnknownBurst; ++i) {
    const std::string stranger =
        "pair$1aaaaa" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "$" + std::string(64, 'b');
    EXPECT_EQ(restarted.handle(fromThePage("GET", "/api/today", "", stranger, "127.0.0.9")).status, 401);
  }
  EXPECT_EQ(restarted.handle(fromThePage("GET", "/api/today", "", token, "10.0.0.2")).status, 200);
}

// What a browser says of a request's origin: a change only from the page's own, in JSON; what
// another origin's page sends, or a form, or a simple request, changes nothing.
TEST_F(WebApiTest, AChangeComesFromThePagesOwnOriginInJson) {
  const struct {
    const char* what;
    std::string origin;
    std::string fetchSite;
    std::string contentType;
    int status;
  } cases[] = {
      {"the page's own", "https://192.168.1.5:8443", "same-origin", "application/json", 200},
      {"a browser that says nothing of the site", "https://192.168.1.5:8443", "", "application/json", 200},
      {"with its character set", "https://192.168.1.5:8443", "", "application/json; charset=utf-8", 200},
      {"the type in capitals", "https://192.168.1.5:8443", "", "Application/JSON", 200},
      {"another site", "https://evil.example", "cross-site", "application/json", 403},
      {"another site that hides its site", "https://evil.example", "", "application/json", 403},
      {"null: a sandboxed frame, a file", "null", "cross-site", "application/json", 403},
      {"another port of the host", "https://192.168.1.5:9443", "same-site", "application/json", 403},
      {"another port, the site unsaid", "https://192.168.1.5:9443", "", "application/json", 403},
      {"plain http on the same port", "http://192.168.1.5:8443", "", "application/json", 403},
      {"no origin at all", "", "", "application/json", 403},
      {"the right origin, another site said", "https://192.168.1.5:8443", "same-site", "application/json",
       403},
      {"a simple request's text", "https://192.168.1.5:8443", "same-origin", "text/plain", 415},
      {"a form", "https://192.168.1.5:8443", "same-origin", "application/x-www-form-urlencoded", 415},
      {"no type", "https://192.168.1.5:8443", "same-origin", "", 415},
      {"json of another kind", "https://192.168.1.5:8443", "same-origin", "application/jsonx", 415},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    for (const char* path : {"/api/give", "/api/pause", "/api/pair"}) {
      guard.calls.clear();
      WebRequest request = fromThePage("POST", path, R"({"minutes": 7})", token, "10.0.0.2");
      if (std::string(path) == "/api/pair") request.body = json{{"token", token}}.dump();
      request.origin = testCase.origin;
      request.fetchSite = testCase.fetchSite;
      request.contentType = testCase.contentType;
      nowMs += WebAccess::kBelievedMs;
      EXPECT_EQ(api.handle(request).status, testCase.status) << path;
      if (testCase.status != 200) {
        EXPECT_TRUE(guard.calls.empty()) << path;
      }
    }
  }
  // A read another site's page makes is refused too, though it could not carry the token.
  WebRequest read = fromThePage("GET", "/api/today", "", token, "10.0.0.2");
  read.fetchSite = "cross-site";
  EXPECT_EQ(api.handle(read).status, 403);
  read.fetchSite = "same-origin";
  EXPECT_EQ(api.handle(read).status, 200);
  read.fetchSite = "cross-site";
  EXPECT_EQ(api.openStream(read).status, 403);
}

TEST_F(WebApiTest, TheTokenComesInTheAuthorizationHeader) {
  const struct {
    std::string header;
    std::string token;
  } cases[] = {
      {"Bearer " + token, token},
      {"bearer " + token, token},
      {"Bearer", ""},
      {"Bearer ", ""},
      {"Basic abc", ""},
      {token, ""},
      {"", ""},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(WebApi::bearerOf(testCase.header), testCase.token) << testCase.header;
}

TEST_F(WebApiTest, PairingChecksTheTokenAndAnEarlierCookiesTokenIsGivenToThePageOnce) {
  const std::string wrong = std::string("pair$0000000f$") + std::string(64, 'b');
  const struct {
    const char* what;
    std::string body;
    std::string cookie;
    int status;
    json answer;
  } cases[] = {
      {"the fragment's token", json{{"token", token}}.dump(), "", 200, json{{"paired", true}}},
      {"the fragment's over a cookie's", json{{"token", token}}.dump(), wrong, 200, json{{"paired", true}}},
      {"a cookie's token moved", "{}", token, 200, json{{"paired", true}, {"token", token}}},
      {"no token and no cookie: nothing to move", "{}", "", 200, json{{"paired", false}}},
      {"a cookie's wrong token", "{}", wrong, 401, json{{"error", "unpaired"}}},
      {"more than an empty object", R"({"x": 1})", token, 400, json{{"error", "body"}}},
      {"a token that is no text", R"({"token": 5})", "", 400, json{{"error", "body"}}},
      {"no JSON", "pair", "", 400, json{{"error", "body"}}},
      {"a wrong token", json{{"token", wrong}}.dump(), "", 401, json{{"error", "unpaired"}}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    nowMs += 120'000;
    const WebResponse answer = pair(testCase.body, testCase.cookie);
    EXPECT_EQ(answer.status, testCase.status);
    EXPECT_EQ(json::parse(answer.body), testCase.answer);
    EXPECT_EQ(answer.pairing, testCase.answer.value("paired", false) ? "0000000a" : "");
  }
  EXPECT_EQ(api.handle(fromThePage("GET", "/api/pair", "", "", "10.0.0.9")).status, 405);
}

// The server's proof of its key: each machine a burst and a few a second, all of them a bound;
// the loopback's addresses one machine.
TEST_F(WebApiTest, TheIdentityIsSignedAtARate) {
  int signedFor = 0;
  for (int i = 0; i < 100; ++i)
    if (api.identity("127.0." + std::to_string(i) + ".1").status == 200) ++signedFor;
  EXPECT_EQ(signedFor, IdentityRate::kBurst);
  const WebResponse waiting = api.identity("127.0.0.1");
  EXPECT_EQ(waiting.status, 429);
  EXPECT_EQ(waiting.retryAfterSeconds, 1);
  // Another machine is not held up by the loopback's.
  EXPECT_EQ(api.identity("192.168.1.20").status, 200);
  nowMs += 1000;
  EXPECT_EQ(api.identity("127.0.0.1").status, 200);
  // Many machines at once: all of them a bound.
  signedFor = 0;
  for (int i = 0; i < 200; ++i)
    if (api.identity("10.1." + std::to_string(i) + ".1").status == 200) ++signedFor;
  EXPECT_LE(signedFor, IdentityRate::kAllBurst);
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
      {GuardAnswer::TooSoon, 401, {}, false},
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
