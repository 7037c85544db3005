#include "guard/GuardService.h"

#include "budget/GuardCode.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "platform/SystemCrypto.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/FakeGuardStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

constexpr std::uint32_t kChild = 1001;
constexpr std::uint32_t kParent = 1000;
const std::string kPassword = "580917";

// The guard over a store in memory, a ledger in memory and simulated seconds.
struct GuardWorld {
  explicit GuardWorld(const PasswordHash& hash) : hasher(hash) {
    store.row = LoadedSettings{"2026-12-15", hasher.hash(kPassword), "010:00", "010:00"};
  }

  // One tick a second, with or without a counted session; during runs before each tick.
  void seconds(int count, bool counted = true, const std::function<void(int)>& during = {}) {
    for (int i = 0; i < count; ++i) {
      nowMs += 1000;
      if (during) during(i);
      if (eachSecond && store.row) eachSecond(tick);
      ++tick;
      const auto verdict = service.tick(nowMs, counted ? sessions : std::vector<UserSession>{});
      if (verdict.powerOff) powerOffs.push_back(nowMs);
      for (const auto& id : verdict.endSessions)
        ended.push_back(id);
    }
  }
  std::string line(const std::string& name) const {
    const std::string text = service.status();
    const auto at = text.find(name + ": ");
    if (at == std::string::npos) return "";
    const auto from = at + name.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
  }
  std::string remaining() const { return line("remaining"); }
  bool restorationListed() const {
    return service.status().find("restorations (latest first): none") == std::string::npos;
  }
  int storedSeconds() const { return remaining_time::totalSeconds(store.row->Resttime); }

  const PasswordHash& hasher;
  const platform::Crypto& crypto = platform::systemCrypto();
  test::FakeGuardStore store;
  test::FakeGuardLedger ledger;
  test::FakeCalendar calendar;
  std::ostringstream log;
  std::int64_t nowMs = 0;
  std::vector<UserSession> sessions{{"c1", "child", kChild}};
  std::vector<std::int64_t> powerOffs;
  std::vector<std::string> ended;       // the sessions the guard ended, a second each
  std::function<void(int)> eachSecond;  // what a child does before each tick
  int tick = 0;
  GuardService service{store,
                       ledger,
                       hasher,
                       crypto,
                       calendar,
                       GuardTimings{},
                       [this] { return nowMs; },
                       [] { return std::string("12:00:00"); },
                       log};
};

class GuardServiceTest : public ::testing::Test {
 protected:
  PasswordHash hasher{platform::systemCrypto(), 1000};
};

// What a child does, and what must come of it: the count goes on at one second a second, what
// gave time is put back (and said), and zero still powers off.
struct ChildsWay {
  const char* name;
  std::function<void(GuardWorld&)> act;  // once the guard runs
  std::string remainingAfter60;          // from 010:00, the guard counting all along
  bool restoration;                      // listed as something put back
};

TEST_F(GuardServiceTest, NoneOfAChildsWaysGivesTime) {
  const ChildsWay ways[] = {
      {"kills the program (and sets its session's lock hint, which logind's Active ignores)",
       [](GuardWorld&) {}, "009:00", false},
      {"kills the program and writes the count one second lower every 4.5 s",
       [](GuardWorld& t) {
         t.eachSecond = [&t](int i) {
           if (i % 9 == 0 || i % 9 == 4)
             t.store.row->Resttime = remaining_time::fromSeconds(t.storedSeconds() - 1);
         };
       },
       "009:00", false},
      {"raises the count by hand", [](GuardWorld& t) { t.store.row->Resttime = "999:00"; }, "009:00", true},
      {"raises the budget and the count",
       [](GuardWorld& t) {
         t.store.row->Settime = "600:00";
         t.store.row->Resttime = "600:00";
       },
       "009:00", true},
      {"plants a second row with more time", [](GuardWorld& t) { t.store.otherRows = true; }, "009:00", true},
      {"writes a password hash of its own", [](GuardWorld& t) { t.store.row->Code = t.hasher.hash("1"); },
       "009:00", true},
      {"empties the store", [](GuardWorld& t) { t.store.row.reset(); }, "009:00", true},
      {"holds a reader's lock on the store", [](GuardWorld& t) { t.store.writesLocked = true; }, "009:00",
       false},
      {"sets the clock back a day, and the program starts on that day",
       [](GuardWorld& t) {
         t.calendar.date = {2026, 12, 14};
         t.store.row->Today = "2026-12-14";
         t.store.row->Resttime = t.store.row->Settime;
       },
       "009:00", true},
      {"floods the bus with guesses",
       [](GuardWorld& t) {
         for (int i = 0; i < 100; ++i)
           t.service.pause(kChild, std::to_string(i));
       },
       "009:00", false},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    GuardWorld t(hasher);
    t.service.start();
    t.seconds(1);
    way.act(t);
    t.seconds(59);
    EXPECT_EQ(t.remaining(), way.remainingAfter60);
    EXPECT_EQ(t.restorationListed(), way.restoration) << t.service.status();
    t.store.writesLocked = false;
    t.seconds(3);
    ASSERT_TRUE(t.store.row);
    EXPECT_EQ(t.store.row->Settime, "010:00");
    EXPECT_FALSE(t.store.otherRows);
    EXPECT_TRUE(guard_code::isGuardCode(t.store.row->Code))
        << "no hash any user can check: " << t.store.row->Code;
    EXPECT_LE(t.storedSeconds(), 9 * 60);
    t.seconds(540 + 8);
    EXPECT_EQ(t.store.row->Resttime, "000:00");
    EXPECT_EQ(t.powerOffs.size(), 1u) << "zero, and the power-off after the program's turn";
  }
}

// What the parent asks of the guard, and who must know the password for it.
struct ParentsRequest {
  const char* name;
  std::function<GuardService::Answer(GuardWorld&)> ask;
  GuardService::Answer answer;
  std::string settime;    // the budget afterwards
  std::string remaining;  // the count afterwards (from 010:00, 4:00 used)
};

TEST_F(GuardServiceTest, OnlyThePasswordGivesTimeAndAnyoneMayTakeItAway) {
  using Answer = GuardService::Answer;
  const ParentsRequest requests[] = {
      {"a check of the right password", [](GuardWorld& t) { return t.service.check(kParent, kPassword); },
       Answer::Accepted, "010:00", "006:00"},
      {"a check of a wrong one", [](GuardWorld& t) { return t.service.check(kParent, "1"); },
       Answer::WrongPassword, "010:00", "006:00"},
      {"the right password just after a wrong one",
       [](GuardWorld& t) {
         t.service.check(kParent, "1");
         return t.service.check(kParent, kPassword);
       },
       Answer::TooSoon, "010:00", "006:00"},
      {"the parent's right password while the child's account floods the guard with guesses",
       [](GuardWorld& t) {
         for (int i = 0; i < 50; ++i)
           t.service.check(kChild, std::to_string(i));
         return t.service.check(kParent, kPassword);
       },
       Answer::Accepted, "010:00", "006:00"},
      {"a save of a higher budget with the password",
       [](GuardWorld& t) { return t.service.saved(kParent, kPassword, "030:00", ""); }, Answer::Accepted,
       "030:00", "030:00"},
      {"a save of a higher budget without it",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "030:00", ""); }, Answer::WrongPassword,
       "010:00", "006:00"},
      {"a save of the same budget (restarting the day) without it",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "010:00", ""); }, Answer::WrongPassword,
       "010:00", "006:00"},
      {"a save of a lower budget without it, while the account waits after a wrong guess",
       [](GuardWorld& t) {
         t.service.check(kChild, "1");
         return t.service.saved(kChild, "1", "005:00", "");
       },
       Answer::Accepted, "005:00", "005:00"},
      {"a save of a lower budget than the day's but above what is left, without the password",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "008:00", ""); }, Answer::WrongPassword,
       "008:00", "006:00"},
      {"a new password with the parent's",
       [](GuardWorld& t) {
         const auto answer = t.service.password(kParent, kPassword, "1234");
         t.nowMs += 5000;
         return answer == GuardService::Answer::Accepted ? t.service.check(kParent, "1234") : answer;
       },
       Answer::Accepted, "010:00", "006:00"},
      {"a new password without the parent's",
       [](GuardWorld& t) { return t.service.password(kChild, "1", "1234"); }, Answer::WrongPassword, "010:00",
       "006:00"},
      {"a new password that is none",
       [](GuardWorld& t) { return t.service.password(kParent, kPassword, "12345678 "); }, Answer::Invalid,
       "010:00", "006:00"},
      {"a save that is no budget",
       [](GuardWorld& t) { return t.service.saved(kParent, kPassword, "30", ""); }, Answer::Invalid, "010:00",
       "006:00"},
      {"a new password that is no password",
       [](GuardWorld& t) { return t.service.saved(kParent, kPassword, "010:00", "12a"); }, Answer::Invalid,
       "010:00", "006:00"},
  };
  for (const auto& request : requests) {
    SCOPED_TRACE(request.name);
    GuardWorld t(hasher);
    t.service.start();
    t.seconds(240);
    EXPECT_EQ(request.ask(t), request.answer);
    EXPECT_EQ(t.line("budget"), request.settime);
    EXPECT_EQ(t.remaining(), request.remaining);
    t.seconds(1);
    EXPECT_EQ(t.store.row->Settime, request.settime) << "the store follows the guard";
    EXPECT_LE(t.storedSeconds(), remaining_time::totalSeconds(request.remaining) + 2);
  }
}

TEST_F(GuardServiceTest, APauseNeedsThePasswordAndAnyoneResumes) {
  GuardWorld t(hasher);
  t.service.start();
  EXPECT_EQ(t.service.pause(kChild, "1"), GuardService::Answer::WrongPassword);
  t.seconds(5);
  EXPECT_EQ(t.remaining(), "009:55") << "a refused pause does not stop the count";
  EXPECT_EQ(t.service.pause(kParent, kPassword), GuardService::Answer::Accepted);
  t.seconds(30);
  EXPECT_EQ(t.remaining(), "009:55");
  EXPECT_EQ(t.line("counted by"), "nobody (paused by the parent)");
  t.service.resume("the child pressed resume");
  t.seconds(5);
  EXPECT_EQ(t.remaining(), "009:50");
}

// The store is every user's to read: once the guard has seen it, nothing in it checks the parent
// password offline, and a new password never passes through it.
TEST_F(GuardServiceTest, ThePasswordsVerifierLeavesTheStoreForRootsLedger) {
  GuardWorld t(hasher);
  const std::string offline = t.store.row->Code;
  t.service.start();
  t.seconds(1);
  ASSERT_TRUE(t.ledger.kept);
  EXPECT_EQ(t.ledger.kept->verifier, offline);
  EXPECT_TRUE(guard_code::isGuardCode(t.store.row->Code)) << t.store.row->Code;
  EXPECT_FALSE(t.restorationListed()) << "the conversion is no restoration";
  EXPECT_EQ(t.service.check(kParent, kPassword), GuardService::Answer::Accepted);

  const std::string token = t.store.row->Code;
  EXPECT_EQ(t.service.saved(kParent, kPassword, "010:00", "0042"), GuardService::Answer::Accepted);
  EXPECT_NE(t.store.row->Code, token);
  EXPECT_TRUE(guard_code::isGuardCode(t.store.row->Code));
  t.nowMs += 2000;
  EXPECT_EQ(t.service.check(kParent, kPassword), GuardService::Answer::WrongPassword);
  t.nowMs += 2000;
  EXPECT_EQ(t.service.check(kParent, "42"), GuardService::Answer::WrongPassword) << "digit for digit";
  t.nowMs += 4000;
  EXPECT_EQ(t.service.check(kParent, "0042"), GuardService::Answer::Accepted);

  // A restart reads the ledger: the token stands, the verifier checks the new password.
  GuardWorld again(hasher);
  again.store.row = t.store.row;
  again.ledger.kept = t.ledger.kept;
  again.service.start();
  again.seconds(1);
  EXPECT_EQ(again.store.row->Code, t.store.row->Code);
  EXPECT_EQ(again.service.check(kParent, "0042"), GuardService::Answer::Accepted);
}

// Whatever comes from the store reaches the journal and the status as one printable line.
TEST_F(GuardServiceTest, TextFromTheStoreCannotForgeALine) {
  GuardWorld t(hasher);
  t.service.start();
  t.seconds(1);
  t.store.row->Today = "2026-12-15\nkelvara-guard: the parent saved: a budget of 999:00";
  t.seconds(4);
  for (const std::string& text : {t.log.str(), t.service.status()})
    EXPECT_EQ(("\n" + text).find("\nkelvara-guard: the parent saved"), std::string::npos)
        << "a forged line: " << text;
  EXPECT_NE(t.service.status().find("\\x0akelvara-guard"), std::string::npos) << t.service.status();
  EXPECT_EQ(t.store.row->Today, "2026-12-15") << "and the day was put back";
}

// A clock set back is no new day; the day the clock reaches next is.
TEST_F(GuardServiceTest, TheDayOnlyMovesForward) {
  GuardWorld t(hasher);
  t.service.start();
  t.seconds(60);
  t.calendar.date = {2026, 12, 14};
  t.seconds(5);
  EXPECT_EQ(t.line("today"), "2026-12-15");
  EXPECT_EQ(t.remaining(), "008:55");
  t.calendar.date = {2026, 12, 16};
  t.seconds(1);
  // The second in which the day turned is the new day's.
  EXPECT_EQ(t.line("today"), "2026-12-16");
  EXPECT_EQ(t.remaining(), "009:59");
  EXPECT_EQ(t.store.row->Today, "2026-12-16");
  EXPECT_EQ(t.store.row->Resttime, "009:59");
}

// While the program counts beside it the guard need not open the store every second; a change
// that gives time is put back all the same.
TEST_F(GuardServiceTest, BesideTheCountingProgramTheStoreIsReadEveryOtherSecond) {
  GuardWorld t(hasher);
  t.service.start();
  t.eachSecond = [&t](int) { t.store.row->Resttime = remaining_time::fromSeconds(t.storedSeconds() - 1); };
  t.seconds(2);
  const int before = t.store.reads;
  t.seconds(20);
  EXPECT_LE(t.store.reads - before, 11);
  EXPECT_EQ(t.remaining(), "009:38");
  EXPECT_FALSE(t.restorationListed());
  t.eachSecond = {};
  t.store.row->Resttime = "999:00";
  t.seconds(4);
  EXPECT_TRUE(t.restorationListed());
  EXPECT_EQ(t.store.row->Resttime, "009:34");
}

// Whatever the store holds, the count goes on: a budget that is no whole number of minutes is a
// day all the same, and a store that does not read, with no ledger to go by, gives today's full
// budget and a store made anew.
TEST_F(GuardServiceTest, WithNothingToGoByTheCountStillGoesOn) {
  GuardWorld odd(hasher);
  odd.store.row->Settime = "000:40";
  odd.store.row->Resttime = "000:40";
  odd.service.start();
  odd.seconds(10);
  EXPECT_EQ(odd.remaining(), "000:30");

  GuardWorld none(hasher);
  none.store.row.reset();
  none.service.start();
  none.seconds(10);
  EXPECT_EQ(none.remaining(), "119:50");
  ASSERT_TRUE(none.store.row);
  EXPECT_EQ(none.store.row->Settime, "120:00");
  EXPECT_TRUE(guard_code::isGuardCode(none.store.row->Code));
  EXPECT_EQ(none.service.check(kParent, kPassword), GuardService::Answer::WrongPassword);

  GuardWorld busy(hasher);
  busy.store.busy = true;
  busy.service.start();
  busy.seconds(3);
  busy.store.busy = false;
  busy.seconds(2);
  EXPECT_EQ(busy.store.row->Settime, "010:00") << "a store only busy at the start is waited for";
}

// The days the guard counted, kept in its ledger across a restart and a year's turn.
TEST_F(GuardServiceTest, TheHistoryKeepsEachDaysBudgetUseAndRestorations) {
  GuardWorld t(hasher);
  t.calendar.date = {2026, 12, 31};
  t.store.row->Today = "2026-12-31";
  t.service.start();
  t.seconds(90);
  t.store.row->Resttime = "999:00";
  t.seconds(3);
  t.calendar.date = {2027, 1, 1};
  t.seconds(30, false);
  t.seconds(45);
  t.service.stop();
  const std::vector<DayRecord> expected{{"2027-01-01", 600, 45, 0}, {"2026-12-31", 600, 93, 1}};
  EXPECT_EQ(t.service.history(7), expected);

  GuardWorld again(hasher);
  again.calendar.date = {2027, 1, 1};
  again.store.row = t.store.row;
  again.ledger = t.ledger;
  again.service.start();
  EXPECT_EQ(again.service.history(1), (std::vector<DayRecord>{expected[0]}));
  again.seconds(5);
  EXPECT_EQ(again.service.history(1)[0].usedSeconds, 50);
}

}  // namespace
}  // namespace kelvara::guard
