/*
 * Runs the guard service inside GuardWorld, a simulated machine with its own store, ledger,
 * calendar, sessions, clock and log, and checks what the count, the files and the answers become.
 * A test starts the service, lets time pass with t.seconds or by moving t.nowMs, changes the store
 * as a program or user would, and then reads the service's answers, its status lines and the store
 * row. A restart is played by a second GuardWorld that is handed the first one's store row and
 * ledger. The row is what the programs share, the ledger what the guard itself goes by, so many
 * tests compare the two. Figures depend on the exact number of seconds run before a call, so an
 * added or moved t.seconds shifts the later expectations.
 */
#include "guard/GuardService.h"

#include "budget/DateText.h"
#include "budget/GuardCode.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "platform/SystemCrypto.h"
#include "tests/support/GuardWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

constexpr std::uint32_t kChild = test::GuardWorld::kChild;
constexpr std::uint32_t kParent = test::GuardWorld::kParent;
const std::string kPassword = test::GuardWorld::kPassword;
using test::GuardWorld;

class GuardServiceTest : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for each test, so a hasher lasts for one test and is shared
  // by the worlds made inside it.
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
         // The remainders 0 and 4 of nine give gaps of 4 and 5 seconds in turn, as at 4, 9, 13 and
         // 18, which is the 4.5 seconds of the name. These writes only lower the count, so they
         // are no restoration, but they must not pass for a program that counts at full speed: the
         // guard still takes off a second each second.
         t.eachSecond = [&t](int i) {
           if (i % 9 == 0 || i % 9 == 4)
             t.store.row->Resttime = remaining_time::fromSeconds(t.storedSeconds() - 1);
         };
       },
       "009:00", false},
      {"raises the count by hand", [](GuardWorld& t) { t.store.row->Resttime = "999:00"; }, "009:00", true},
      {"raises the budget and the count",
       [](GuardWorld& t) {
         // Budget and count are raised together, so the row agrees with itself. The guard has to
         // notice by comparing with what it holds, not by finding the count above the budget.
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
         // This is what a day's turn by the program looks like in the row: yesterday's date with a
         // full count. The world's date is 2026-12-15, so the guard must refuse the step back and
         // restore both the date and the count.
         t.calendar.date = {2026, 12, 14};
         t.store.row->Today = "2026-12-14";
         t.store.row->Resttime = t.store.row->Settime;
       },
       "009:00", true},
      {"floods the bus with guesses",
       [](GuardWorld& t) {
         // A hundred refused pauses must neither stop the count nor appear as something put back.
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
    // Empties the news flag after the start, so that the check after the 59 seconds sees only news
    // caused by the child's act. One second here and 59 later make the 60 that take 600 down to
    // 540, or 009:00.
    t.service.takeNews();
    way.act(t);
    t.seconds(59);
    EXPECT_EQ(t.remaining(), way.remainingAfter60);
    EXPECT_EQ(t.restorationListed(), way.restoration) << t.service.status();
    EXPECT_EQ(t.service.takeNews(), way.restoration) << "the programs hear the guard's day again";
    // A row that was locked could not be put right until now. Releasing it and running three more
    // seconds gives the guard time to write, after which the row has to agree in all cases.
    t.store.writesLocked = false;
    t.seconds(3);
    ASSERT_TRUE(t.store.row);
    EXPECT_EQ(t.store.row->Settime, "010:00");
    EXPECT_FALSE(t.store.otherRows);
    EXPECT_TRUE(guard_code::isGuardCode(t.store.row->Code))
        << "no hash any user can check: " << t.store.row->Code;
    EXPECT_LE(t.storedSeconds(), 9 * 60);
    // After 63 seconds 537 are left, so 548 more reach zero and stay there for 11 seconds. That
    // covers the delay which leaves the program the first turn, and the count of exactly one shows
    // that the command is not repeated on each further second at zero.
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
  // A save restarts the day at its budget, so what matters is whether it raises the 6:00 still
  // left. 030:00 would, and needs the password. 005:00 would not, and is accepted from anyone,
  // even during a wait. 008:00 does both: it lowers the budget but would raise what is left to
  // 8:00. Without the password the lower budget stands, the count stays at 006:00 and the answer
  // is still WrongPassword.
  const ParentsRequest requests[] = {
      {"a check of the right password", [](GuardWorld& t) { return t.service.check(kParent, kPassword); },
       Answer::Accepted, "010:00", "006:00"},
      {"a check of a wrong one", [](GuardWorld& t) { return t.service.check(kParent, "1"); },
       Answer::WrongPassword, "010:00", "006:00"},
      {"the right password just after a wrong one",
       [](GuardWorld& t) {
         // The second check is turned down for its timing alone: the right password is no way
         // around a wait that the same account has just earned.
         t.service.check(kParent, "1");
         return t.service.check(kParent, kPassword);
       },
       Answer::TooSoon, "010:00", "006:00"},
      {"the parent's right password while the child's account floods the guard with guesses",
       [](GuardWorld& t) {
         // Waits are kept by account, so fifty guesses from the child's uid leave the parent's uid
         // free to be answered at once.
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
         // A refusal of the change is returned as it is; otherwise the answer comes from trying
         // the new password. Accepted in the table therefore means that the change was taken and
         // that the new password works.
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
    // The store is compared a second later, to give the guard a turn at writing it. The stored
    // count may run up to two seconds above the guard's, as the row is not brought level on every
    // second.
    t.seconds(1);
    EXPECT_EQ(t.store.row->Settime, request.settime) << "the store follows the guard";
    EXPECT_LE(t.storedSeconds(), remaining_time::totalSeconds(request.remaining) + 2);
  }
}

// A save the guard refuses, with nothing in it to take away, must cost the store and the ledger
// nothing: a child's account may send thousands.
TEST_F(GuardServiceTest, ARefusedSaveWritesNothing) {
  using Answer = GuardService::Answer;
  struct Save {
    const char* name;
    std::function<Answer(GuardWorld&)> save;
    Answer answer;
    bool writes;  // the store and the ledger
  };
  const Save saves[] = {
      {"a higher budget without the password",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "999:00", ""); }, Answer::WrongPassword,
       false},
      {"a hundred of them while the account waits after a wrong guess",
       [](GuardWorld& t) {
         // One wrong guess starts the wait, and the hundred saves then arrive within it. Only the
         // last answer is kept, which must be TooSoon, and the ledger may have grown by one write
         // in total.
         t.service.check(kChild, "1");
         Answer answer{};
         for (int i = 0; i < 100; ++i)
           answer = t.service.saved(kChild, "1", "999:00", "");
         return answer;
       },
       Answer::TooSoon, false},
      {"the day's budget again without the password, above what is left",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "010:00", ""); }, Answer::WrongPassword,
       false},
      {"a lower budget and a new password without the parent's: what it takes away is written",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "005:00", "1234"); }, Answer::WrongPassword,
       true},
      {"a lower budget, which needs no password",
       [](GuardWorld& t) { return t.service.saved(kChild, "1", "005:00", ""); }, Answer::Accepted, true},
      {"the parent's save", [](GuardWorld& t) { return t.service.saved(kParent, kPassword, "030:00", ""); },
       Answer::Accepted, true},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    GuardWorld t(hasher);
    t.service.start();
    t.seconds(240);
    // News, store writes and ledger writes up to here belong to the start and the 240 counted
    // seconds. They are drained or noted so that the comparisons below measure the save alone.
    t.service.takeNews();
    const auto storeWrites = t.store.writes.size();
    const int ledgerKeeps = t.ledger.keeps;
    EXPECT_EQ(save.save(t), save.answer);
    EXPECT_EQ(t.store.writes.size() != storeWrites, save.writes) << "the store";
    // A wrong password is counted in the ledger, so that a restart does not forget it: one write at
    // most, however many saves were refused.
    if (save.writes) {
      EXPECT_NE(t.ledger.keeps, ledgerKeeps) << "the ledger";
    } else {
      EXPECT_LE(t.ledger.keeps - ledgerKeeps, 1) << "the ledger";
    }
    EXPECT_EQ(t.service.takeNews(), save.writes) << "the programs hear of a change only";
    // The two phrases are the log's wordings for a save that took effect, with the parent's
    // password and without it. A refused save that changed nothing must leave neither, or a flood
    // of them would fill the log.
    EXPECT_EQ(t.log.str().find("saved") != std::string::npos ||
                  t.log.str().find("save without") != std::string::npos,
              save.writes)
        << t.log.str();
  }
  // Anyone may resume, so a refused save ends the window's pause all the same, and writes nothing.
  GuardWorld t(hasher);
  t.service.start();
  t.seconds(5);
  ASSERT_EQ(t.service.pause(kParent, kPassword), Answer::Accepted);
  // Taken after the pause was accepted, so that whatever the pause itself wrote is not charged to
  // the refused save.
  const auto storeWrites = t.store.writes.size();
  const int ledgerKeeps = t.ledger.keeps;
  EXPECT_EQ(t.service.saved(kChild, "1", "999:00", ""), Answer::WrongPassword);
  EXPECT_FALSE(t.service.paused());
  EXPECT_EQ(t.store.writes.size(), storeWrites);
  EXPECT_EQ(t.ledger.keeps, ledgerKeeps + 1) << "the wrong password's count alone";
}

// A save that gives no time needs no password, so it is nobody's word: it is logged as a save
// without the parent's password. One that would lengthen a shorter day of the week gives time.
TEST_F(GuardServiceTest, ASaveThatNeedsNoPasswordIsNotTheParents) {
  using Answer = GuardService::Answer;
  struct Case {
    const char* name;
    // The other days have 10 minutes. At 10 the save of 5 shortens every day of the plan; at 3 it
    // would lengthen Saturday by two minutes, and that alone makes the password necessary.
    int saturday;  // the plan's minutes before the save of 5 minutes; today is a Tuesday of 10
    std::uint32_t uid;
    std::string password;
    Answer answer;
    int saturdayAfter;
    std::string logged;
  };
  // Three cases share this text, among them the one sent with the right password. Where no
  // password is needed none is checked, so the log must not credit the save to the parent.
  const std::string unchecked =
      "a save without the parent's password, which gives no time: a budget of 005:00";
  const Case cases[] = {
      {"the child's, with no password", 10, kChild, "", Answer::Accepted, 5, unchecked},
      {"the child's, with a wrong one", 10, kChild, "1", Answer::Accepted, 5, unchecked},
      {"one with the parent's password, which it does not need", 10, kParent, kPassword, Answer::Accepted, 5,
       unchecked},
      {"the child's, which would lengthen a shorter Saturday", 3, kChild, "1", Answer::WrongPassword, 3,
       "a save without the parent's password: only what it takes away stands"},
      {"the parent's, which lengthens it", 3, kParent, kPassword, Answer::Accepted, 5,
       "the parent saved: a budget of 005:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GuardWorld t(hasher);
    t.service.start();
    // Saturday is set before the count runs, and the 240 seconds after it leave 6:00. The save of
    // 005:00 then brings the count down to 005:00 in all five cases.
    ASSERT_EQ(t.service.setPlan(kParent, kPassword, c.saturday, {6}), Answer::Accepted);
    t.seconds(240);
    EXPECT_EQ(t.service.saved(c.uid, c.password, "005:00", ""), c.answer);
    EXPECT_EQ(t.line("budget"), "005:00");
    EXPECT_EQ(t.remaining(), "005:00");
    // A refused save still takes away what it can, day by day. With Saturday at 3, today and
    // Sunday drop from 10 to 5 while Saturday keeps its 3; the parent's password lets Saturday
    // rise to 5 too.
    EXPECT_EQ(t.service.plan().minutes(2), 5) << "today";
    EXPECT_EQ(t.service.plan().minutes(6), c.saturdayAfter);
    EXPECT_EQ(t.service.plan().minutes(7), 5);
    // The prefix and the line break are part of the search, so the text has to be a whole log line
    // and not a piece of a longer one.
    EXPECT_NE(t.log.str().find("kelvara-guard: " + c.logged + "\n"), std::string::npos) << t.log.str();
    if (c.uid == kChild) {
      EXPECT_EQ(t.log.str().find("the parent saved"), std::string::npos) << t.log.str();
    }
  }
}

TEST_F(GuardServiceTest, APauseNeedsThePasswordAndAnyoneResumes) {
  GuardWorld t(hasher);
  t.service.start();
  EXPECT_EQ(t.service.pause(kChild, "1"), GuardService::Answer::WrongPassword);
  t.seconds(5);
  EXPECT_EQ(t.remaining(), "009:55") << "a refused pause does not stop the count";
  // The parent's pause succeeds right after the child's refused one, because the wait belongs to
  // the child's account. The 30 seconds that follow cost nothing.
  EXPECT_EQ(t.service.pause(kParent, kPassword), GuardService::Answer::Accepted);
  t.seconds(30);
  EXPECT_EQ(t.remaining(), "009:55");
  EXPECT_EQ(t.line("counted by"), "nobody (paused by the parent)");
  // resume takes a reason and neither account nor password: ending a pause gives no time, so
  // nobody has to prove anything.
  t.service.resume("the child pressed resume");
  t.seconds(5);
  EXPECT_EQ(t.remaining(), "009:50");
}

// The store is every user's to read: once the guard has seen it, nothing in it checks the parent
// password offline, and a new password never passes through it.
TEST_F(GuardServiceTest, ThePasswordsVerifierLeavesTheStoreForRootsLedger) {
  GuardWorld t(hasher);
  // The hash is noted before the start because the first seconds of the guard move it. It must
  // turn up unchanged as the ledger's verifier, while the row is left with a guard code in its
  // place.
  const std::string offline = t.store.row->Code;
  t.service.start();
  t.seconds(1);
  ASSERT_TRUE(t.ledger.kept);
  EXPECT_EQ(t.ledger.kept->verifier, offline);
  EXPECT_TRUE(guard_code::isGuardCode(t.store.row->Code)) << t.store.row->Code;
  EXPECT_FALSE(t.restorationListed()) << "the conversion is no restoration";
  EXPECT_EQ(t.service.check(kParent, kPassword), GuardService::Answer::Accepted);

  const std::string token = t.store.row->Code;
  // The budget is the day's own, so the call serves to change the password. The row gets a
  // different guard code at once, with no second run in between.
  EXPECT_EQ(t.service.saved(kParent, kPassword, "010:00", "0042"), GuardService::Answer::Accepted);
  EXPECT_NE(t.store.row->Code, token);
  EXPECT_TRUE(guard_code::isGuardCode(t.store.row->Code));
  // The clock is moved past the wait after each wrong password. Without these steps the next check
  // would be answered TooSoon and say nothing about the password.
  t.nowMs += 2000;
  EXPECT_EQ(t.service.check(kParent, kPassword), GuardService::Answer::WrongPassword);
  t.nowMs += 2000;
  EXPECT_EQ(t.service.check(kParent, "42"), GuardService::Answer::WrongPassword) << "digit for digit";
  t.nowMs += 4000;
  EXPECT_EQ(t.service.check(kParent, "0042"), GuardService::Answer::Accepted);

  // A restart reads the ledger: the token stands, the verifier checks the new password.
  GuardWorld again(hasher);
  // Copying row and ledger is the restart. The row's code must come through unchanged, which shows
  // that the guard recognises its own code and does not convert it again.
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
  // The line break inside the date would start a new line with the guard's own prefix if the text
  // were printed as it stands.
  t.store.row->Today = "2026-12-15\nkelvara-guard: the parent saved: a budget of 999:00";
  t.seconds(4);
  // The break put in front lets the search also find a forged line at the very beginning of the
  // text. The escaped form looked for afterwards shows that the content is still reported, only on
  // one line.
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
  // Five more seconds on the earlier date count against the day already begun: 600 less 65 is 535,
  // or 008:55. A turn back would have handed out a full budget again.
  t.calendar.date = {2026, 12, 14};
  t.seconds(5);
  EXPECT_EQ(t.line("today"), "2026-12-15");
  EXPECT_EQ(t.remaining(), "008:55");
  // The forward step starts a fresh 10:00, and the one second run on it is charged to it, hence
  // 009:59 in both the guard and the row.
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
  // Two seconds let the guard notice that the program is counting before reads are measured. After
  // that, 20 seconds may cost 11 reads: one for every other second and one to spare for where the
  // measuring starts.
  t.seconds(2);
  const int before = t.store.reads;
  t.seconds(20);
  EXPECT_LE(t.store.reads - before, 11);
  EXPECT_EQ(t.remaining(), "009:38");
  EXPECT_FALSE(t.restorationListed());
  // The program stops and the count is raised. Within four seconds the guard must have looked
  // again and put it back to its own figure: 600 less 2, 20 and 4 is 574, or 009:34.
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
  // 40 seconds is no whole minute, and yet ten seconds later exactly 30 are left: neither budget
  // nor count is rounded to minutes.
  GuardWorld odd(hasher);
  odd.store.row->Settime = "000:40";
  odd.store.row->Resttime = "000:40";
  odd.service.start();
  odd.seconds(10);
  EXPECT_EQ(odd.remaining(), "000:30");

  GuardWorld none(hasher);
  // With neither row nor ledger the day falls back to 120:00, and the ten seconds are counted from
  // it. The password's verifier is lost with the row, so the parent's old password is refused
  // although the new row carries a valid guard code.
  none.store.row.reset();
  none.service.start();
  none.seconds(10);
  EXPECT_EQ(none.remaining(), "119:50");
  ASSERT_TRUE(none.store.row);
  EXPECT_EQ(none.store.row->Settime, "120:00");
  EXPECT_TRUE(guard_code::isGuardCode(none.store.row->Code));
  EXPECT_EQ(none.service.check(kParent, kPassword), GuardService::Answer::WrongPassword);

  GuardWorld busy(hasher);
  // A busy store is not an empty one. It frees up after three seconds, and the budget of 010:00 it
  // holds must win over the fallback that an empty store gets.
  busy.store.busy = true;
  busy.service.start();
  busy.seconds(3);
  busy.store.busy = false;
  busy.seconds(2);
  EXPECT_EQ(busy.store.row->Settime, "010:00") << "a store only busy at the start is waited for";

  GuardWorld held(hasher);
  held.store.busy = true;
  held.service.start();
  // The store stays busy for the whole 15 seconds. The guard may wait for it at first, so the
  // exact count is left open: at least one second must have been taken from the fallback of
  // 120:00, and no more than 15.
  held.seconds(15);
  EXPECT_NE(held.remaining(), "120:00") << "a lock held for good does not keep the count still";
  EXPECT_GE(remaining_time::totalSeconds(held.remaining()), 120 * 60 - 15);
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
  // The false runs these seconds without a counted session, so the new day begins but none of its
  // budget is used. Only the 45 seconds after it appear as used.
  t.seconds(30, false);
  t.seconds(45);
  t.service.stop();
  // The newest day comes first, each with budget, seconds used and restorations in seconds or
  // times. The old day used 90 and 3 seconds, and the count raised by hand is its single
  // restoration.
  const std::vector<DayRecord> expected{{"2027-01-01", 600, 45, 0}, {"2026-12-31", 600, 93, 1}};
  EXPECT_EQ(t.service.history(7), expected);

  GuardWorld again(hasher);
  again.calendar.date = {2027, 1, 1};
  again.store.row = t.store.row;
  again.ledger = t.ledger;
  again.service.start();
  EXPECT_EQ(again.service.history(1), (std::vector<DayRecord>{expected[0]}));
  // The 45 seconds come from the ledger and five are added, so a restart continues the day's
  // record and does not open a second one.
  again.seconds(5);
  EXPECT_EQ(again.service.history(1)[0].usedSeconds, 50);
}

TEST(WeekPlanTest, NamesEachDateItsWeekday) {
  // Weekdays run from 1 for Monday to 7 for Sunday. The dates cover a year's turn and the leap
  // rules: 2000 has a 29 February, 1900 has none, and 1 March 2028 follows one.
  const std::pair<platform::LocalDate, int> dates[] = {
      {{2026, 12, 14}, 1}, {{2026, 12, 15}, 2}, {{2026, 12, 20}, 7}, {{2026, 12, 31}, 4},
      {{2027, 1, 1}, 5},   {{2000, 2, 29}, 2},  {{1900, 3, 1}, 4},   {{2028, 3, 1}, 3}};
  for (const auto& [date, weekday] : dates)
    EXPECT_EQ(WeekPlan::weekdayOf(date), weekday) << date.year << '-' << date.month << '-' << date.day;
}

TEST(WeekPlanTest, ReadsBackOnlyWhatItWrites) {
  WeekPlan plan(60);
  plan.set(6, 180);
  plan.set(7, 0);
  EXPECT_EQ(WeekPlan::fromText(plan.text()), plan);
  // Each text breaks one rule: nothing at all, six numbers, eight numbers, an empty place, a
  // negative number, 1000 minutes, and a letter O where the zero of 60 should be. The round trip
  // above includes a day of 0 minutes, which is a valid plan and not a missing one.
  for (const char* text : {"", "60,60,60,60,60,180", "60,60,60,60,60,180,0,1", "60,,60,60,60,180,0",
                           "60,60,60,60,60,180,-1", "60,60,60,60,60,180,1000", "6O,60,60,60,60,180,0"})
    EXPECT_FALSE(WeekPlan::fromText(text)) << text;
}

// The week across seven days, one of them with its midnight missed while the guard was stopped,
// and a new day that the program turned first with the day before's budget.
TEST_F(GuardServiceTest, EachNewDayStartsFromItsWeekdaysBudget) {
  GuardWorld t(hasher);
  t.calendar.date = {2026, 12, 14};  // a Monday
  t.store.row->Today = "2026-12-14";
  t.service.start();
  // The two calls cover separate days, and the second must leave the first one's days alone. No
  // second has run yet, so Monday's whole new budget is left.
  ASSERT_EQ(t.service.setPlan(kParent, kPassword, 60, {1, 2, 3, 4, 5}), GuardService::Answer::Accepted);
  ASSERT_EQ(t.service.setPlan(kParent, kPassword, 180, {6, 7}), GuardService::Answer::Accepted);
  EXPECT_EQ(t.line("plan"), "mon 60, tue 60, wed 60, thu 60, fri 60, sat 180, sun 180");
  EXPECT_EQ(t.line("budget"), "060:00");
  EXPECT_EQ(t.remaining(), "060:00") << "the time used stays used: the new budget less none used";

  struct Day {
    // programFirst matters most where the budget changes. On Saturday the 19th the program fills
    // the day with Friday's 60 minutes and the guard has to raise it to 180; on Monday the 21st it
    // takes Sunday's 180 and the guard has to bring it down to 60.
    platform::LocalDate date;
    std::string budget;
    bool programFirst;  // the program turned the day in the store before the guard's second
  };
  const Day week[] = {{{2026, 12, 15}, "060:00", false}, {{2026, 12, 16}, "060:00", true},
                      {{2026, 12, 18}, "060:00", false},  // Thursday's midnight missed
                      {{2026, 12, 19}, "180:00", true},  {{2026, 12, 20}, "180:00", false},
                      {{2026, 12, 21}, "060:00", true}};
  // The program counts beside the guard, writing its own count each second, and hears of the new
  // day after one more second of its own, past the guard's turn.
  int own = 0;
  // Counts down to the moment the program hears of the new day; -1 means nothing is pending. Set
  // to 2, it lets two calls pass with the program's old count and takes the guard's figure on the
  // third.
  int hearsIn = -1;
  t.eachSecond = [&](int) {
    if (hearsIn == 0) own = t.service.today(kChild).remainingSeconds;
    if (hearsIn >= 0) --hearsIn;
    own = std::max(0, own - 1);
    t.store.row->Resttime = remaining_time::fromSeconds(own);
  };
  for (const auto& day : week) {
    t.calendar.date = day.date;
    // The program enters the new day still holding the old day's remainder. Those stale counts
    // reach the row for the first seconds and must not be taken for the new day's.
    own = remaining_time::totalSeconds(t.remaining());
    if (day.programFirst) {
      t.store.row->Today = dateText(day.date);
      t.store.row->Resttime = t.store.row->Settime;
      own = remaining_time::totalSeconds(t.store.row->Settime);
    }
    hearsIn = 2;
    t.seconds(10);
    SCOPED_TRACE(dateText(day.date));
    EXPECT_EQ(t.line("budget"), day.budget);
    EXPECT_EQ(t.store.row->Settime, day.budget) << "the program's own next turn takes this budget";
    // Exact to the second, although the program wrote wrong counts at first. The row itself is
    // given three seconds of leeway, as the program writes it too.
    EXPECT_EQ(remaining_time::totalSeconds(t.remaining()), remaining_time::totalSeconds(day.budget) - 10);
    EXPECT_LE(t.storedSeconds(), remaining_time::totalSeconds(t.remaining()) + 3);
  }
  EXPECT_FALSE(t.restorationListed()) << "a new day is nobody's change to put back";

  // The midnight a guard that was not running missed: its ledger's day, and today's budget.
  GuardWorld again(hasher);
  // The ledger's last day is Monday the 21st, so five midnights have passed unseen. The first
  // second must go straight to Saturday's 180 minutes.
  again.calendar.date = {2026, 12, 26};  // a Saturday
  again.store.row = t.store.row;
  again.ledger = t.ledger;
  again.service.start();
  again.seconds(1);
  EXPECT_EQ(again.line("budget"), "180:00");
  EXPECT_EQ(again.store.row->Today, "2026-12-26");
}

TEST_F(GuardServiceTest, APlanForTodayMovesWhatIsLeftByTheChange) {
  struct Change {
    const char* name;
    int minutes;
    std::vector<int> weekdays;
    std::string password;
    GuardService::Answer answer;
    std::string budget;     // 010:00 before, 3 minutes used
    std::string remaining;  // 007:00 before
  };
  // What is left becomes the new budget less the 3:00 already used: 20 gives 17:00, 5 gives 2:00,
  // and 2 gives zero and not a negative count. A list with one bad weekday is refused whole, so
  // {2, 8} does not change Tuesday either.
  const Change changes[] = {
      {"raised", 20, {2}, kPassword, GuardService::Answer::Accepted, "020:00", "017:00"},
      {"lowered", 5, {1, 2, 3}, kPassword, GuardService::Answer::Accepted, "005:00", "002:00"},
      {"lowered below what was used", 2, {2}, kPassword, GuardService::Answer::Accepted, "002:00", "000:00"},
      {"another day's only", 60, {6, 7}, kPassword, GuardService::Answer::Accepted, "010:00", "007:00"},
      {"with a wrong password", 60, {2}, "1", GuardService::Answer::WrongPassword, "010:00", "007:00"},
      {"of 1000 minutes", 1000, {2}, kPassword, GuardService::Answer::Invalid, "010:00", "007:00"},
      {"of no day", 60, {}, kPassword, GuardService::Answer::Invalid, "010:00", "007:00"},
      {"of day 8", 60, {2, 8}, kPassword, GuardService::Answer::Invalid, "010:00", "007:00"},
      {"of day 0", 60, {0}, kPassword, GuardService::Answer::Invalid, "010:00", "007:00"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    GuardWorld t(hasher);  // a Tuesday
    t.service.start();
    t.seconds(180);
    t.service.takeNews();
    EXPECT_EQ(t.service.setPlan(kParent, change.password, change.minutes, change.weekdays), change.answer);
    EXPECT_EQ(t.service.takeNews(), change.answer == GuardService::Answer::Accepted);
    // This second runs without a counted session. The guard gets its turn to write the store while
    // the count stays where the plan put it.
    t.seconds(1, false);
    EXPECT_EQ(t.line("budget"), change.budget);
    EXPECT_EQ(t.remaining(), change.remaining);
    EXPECT_EQ(t.store.row->Settime, change.budget);
  }
}

// The program writes its own count each second and hears of the extra time a second or two late.
TEST_F(GuardServiceTest, ExtraTimeAddsToWhatIsLeftWhileTheProgramCounts) {
  struct Program {
    const char* name;
    int hearsAfter;  // seconds after the news; -1: never
    std::string remainingAfter;
  };
  const Program programs[] = {
      {"hears at once", 0, "014:00"},
      {"hears two seconds late", 2, "014:00"},
      // It keeps writing its own lower count: that stands, as any lower count does.
      {"never hears", -1, "004:00"},
  };
  for (const auto& program : programs) {
    SCOPED_TRACE(program.name);
    GuardWorld t(hasher);
    t.service.start();
    int own = 600;
    int heardIn = -1;
    // Plays the program: it writes its own count every second and, once heardIn has run down to 0,
    // takes over the guard's figure. With 2, it first writes 299 and 298, and those stale low
    // counts must not cost the child the new time.
    t.eachSecond = [&](int) {
      if (heardIn == 0) own = t.service.today(kChild).remainingSeconds;
      if (heardIn >= 0) --heardIn;
      own = std::max(0, own - 1);
      t.store.row->Resttime = remaining_time::fromSeconds(own);
    };
    t.seconds(300);
    // Three gifts are refused first, one for its password and two for their size, and none may add
    // anything or hold up the parent's valid one. The news flag is emptied after them for the same
    // reason.
    EXPECT_EQ(t.service.give(kChild, "1", 10), GuardService::Answer::WrongPassword);
    EXPECT_EQ(t.service.give(kParent, kPassword, 0), GuardService::Answer::Invalid);
    EXPECT_EQ(t.service.give(kParent, kPassword, 1000), GuardService::Answer::Invalid);
    t.service.takeNews();
    // After 300 seconds 5:00 is left, and ten minutes more make 15:00, or 900 seconds in the row.
    // A further minute leaves 14:00 where the program hears, and 4:00 where it goes on from its
    // own 5:00.
    ASSERT_EQ(t.service.give(kParent, kPassword, 10), GuardService::Answer::Accepted);
    EXPECT_TRUE(t.service.takeNews());
    EXPECT_EQ(t.remaining(), "015:00");
    EXPECT_EQ(t.storedSeconds(), 900) << "the store has it at once, for a program that starts now";
    heardIn = program.hearsAfter;
    t.seconds(60);
    EXPECT_EQ(t.remaining(), program.remainingAfter);
    EXPECT_EQ(t.line("budget"), "010:00") << "no restart of the day";
    EXPECT_FALSE(t.restorationListed());
    EXPECT_EQ(t.line("extra today"), "10 minutes");
    EXPECT_EQ(t.service.history(1).at(0).extraSeconds, 600);
  }
}

TEST_F(GuardServiceTest, ExtraTimeAtZeroCountsAgainAndStopsAtMostLeft) {
  GuardWorld t(hasher);
  t.store.row->Resttime = "000:03";
  t.service.start();
  t.seconds(10);
  ASSERT_FALSE(t.powerOffs.empty());
  // The minute is given after the power-off was ordered. It has to start the count again, and with
  // 30 seconds still left no further power-off may be ordered.
  ASSERT_EQ(t.service.give(kParent, kPassword, 1), GuardService::Answer::Accepted);
  const auto powerOffs = t.powerOffs.size();
  t.seconds(30);
  EXPECT_EQ(t.remaining(), "000:30");
  EXPECT_EQ(t.powerOffs.size(), powerOffs);
  // Twice 999 minutes would exceed what the three-digit minutes of the text can show, so the count
  // stops at 999:59.
  ASSERT_EQ(t.service.give(kParent, kPassword, 999), GuardService::Answer::Accepted);
  ASSERT_EQ(t.service.give(kParent, kPassword, 999), GuardService::Answer::Accepted);
  EXPECT_EQ(t.remaining(), "999:59");
}

// The parent's own account is never counted; when the child's time is up beside it, the child's
// sessions end and the machine stays on under the parent.
TEST_F(GuardServiceTest, AnExemptAccountIsNeverCountedAndNeverPoweredOff) {
  GuardWorld t(hasher);
  t.store.row->Resttime = "000:20";
  // The members are the session's id, its user, the uid and whether it is active. The last one
  // decides what is counted, as the two steps below show.
  t.sessions = {{"p1", "parent", kParent, true}};
  t.service.start();
  EXPECT_EQ(t.service.exempt(kChild, "1", kParent, "parent"), GuardService::Answer::WrongPassword);
  ASSERT_EQ(t.service.exempt(kParent, kPassword, kParent, "parent"), GuardService::Answer::Accepted);
  EXPECT_EQ(t.line("exempt accounts"), "parent (uid 1000)");
  EXPECT_TRUE(t.service.today(kParent).exempt);
  EXPECT_FALSE(t.service.today(kChild).exempt);
  t.seconds(30);
  EXPECT_EQ(t.remaining(), "000:20") << "the parent's session alone counts nothing";

  // The child switches in: the parent's session stays open in the background.
  t.sessions = {{"p1", "parent", kParent, false}, {"c1", "child", kChild, true}};
  // The 20 seconds left run out on the twentieth second, and the child's session is ended on that
  // one and on each of the ten after it: 11 calls. The parent's session is inactive but open,
  // which is enough to keep the machine on.
  t.seconds(30);
  EXPECT_EQ(t.remaining(), "000:00");
  EXPECT_TRUE(t.powerOffs.empty());
  ASSERT_EQ(t.ended.size(), 11u) << "the child's session, each second from zero";
  EXPECT_EQ(t.ended.front(), "c1");
  // A new session of the child's is ended at once; the parent's never.
  t.sessions.push_back({"c2", "child", kChild, true});
  // Cleared so that the next comparison holds one second's calls, which must name both of the
  // child's sessions and not the parent's.
  t.ended.clear();
  t.seconds(1);
  EXPECT_EQ(t.ended, (std::vector<std::string>{"c1", "c2"}));

  // The parent logs off: zero powers off again, after the program's turn.
  t.sessions = {{"c2", "child", kChild, true}};
  t.seconds(6);
  EXPECT_FALSE(t.powerOffs.empty());

  // Counted again once limited; the ledger keeps the accounts across a restart.
  GuardWorld again(hasher);
  again.store.row = t.store.row;
  again.ledger = t.ledger;
  again.service.start();
  EXPECT_TRUE(again.service.today(kParent).exempt);
  ASSERT_EQ(again.service.limit(kParent, kPassword, kParent), GuardService::Answer::Accepted);
  EXPECT_FALSE(again.service.today(kParent).exempt);
  EXPECT_EQ(again.line("exempt accounts"), "none");
}

TEST_F(GuardServiceTest, TheChildMayAskOnceInAWhileAndTheParentAnswers) {
  GuardWorld t(hasher);
  t.service.start();
  // Id 0 stands for no request, so a real request's id has to differ from it.
  EXPECT_EQ(t.service.today(kChild).requestId, 0u);
  EXPECT_EQ(t.service.refuse(kParent, kPassword), GuardService::Answer::Invalid) << "nothing to refuse";
  const auto first = t.service.ask(kChild, "child");
  ASSERT_TRUE(first);
  EXPECT_TRUE(t.service.takeNews());
  EXPECT_EQ(t.service.ask(kChild, "child"), first) << "one open request, asked again";
  // There is one open request for the machine, not one for each account: the parent's account
  // asking gets the child's id back.
  EXPECT_EQ(t.service.ask(kParent, "parent"), first);
  EXPECT_EQ(t.service.today(kChild).requestState, "open");
  EXPECT_EQ(t.line("request"),
            "open, from child at 12:00:00 (answer with kelvara give MINUTES or kelvara refuse)");

  // Giving time answers the open request in the same step, so no separate reply is needed. No
  // second has been counted yet, hence 10 and 15 minutes make 25.
  ASSERT_EQ(t.service.give(kParent, kPassword, 15), GuardService::Answer::Accepted);
  const auto answered = t.service.today(kChild);
  EXPECT_EQ(answered.requestId, *first);
  EXPECT_EQ(answered.requestState, "given 15");
  EXPECT_EQ(answered.remainingSeconds, 25 * 60);

  // The pause between requests runs from the first one. At 60 seconds a new one is refused, though
  // the first has been answered; at 300 it is allowed and gets a new id.
  t.seconds(60);
  EXPECT_FALSE(t.service.ask(kChild, "child")) << "again within five minutes";
  t.seconds(240);
  const auto second = t.service.ask(kChild, "child");
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  // Even a refusal needs the password, or the child's account could close its own request. After
  // the failed try the request is still open.
  EXPECT_EQ(t.service.refuse(kChild, "1"), GuardService::Answer::WrongPassword);
  EXPECT_EQ(t.service.today(kChild).requestState, "open");
  ASSERT_EQ(t.service.refuse(kParent, kPassword), GuardService::Answer::Accepted);
  EXPECT_EQ(t.service.today(kChild).requestState, "refused");
  // 25 minutes less the 300 seconds counted since.
  EXPECT_EQ(t.remaining(), "020:00") << "a refusal gives nothing";
}

TEST_F(GuardServiceTest, TheCommandsPauseLastsUntilResumedOrTheDayEnds) {
  GuardWorld t(hasher);
  t.service.start();
  EXPECT_EQ(t.service.pauseDay(kChild, "1"), GuardService::Answer::WrongPassword);
  ASSERT_EQ(t.service.pauseDay(kParent, kPassword), GuardService::Answer::Accepted);
  EXPECT_TRUE(t.service.today(kChild).paused);
  // Only a pause made by a window ends with that window. The day's pause must survive this call,
  // so the 20 seconds after it are free.
  t.service.resumeWindowPause("the window that paused has gone");
  t.seconds(20);
  EXPECT_EQ(t.remaining(), "010:00") << "the window's end is not the command's";
  t.service.resume("resumed");
  t.seconds(20);
  EXPECT_EQ(t.remaining(), "009:40");

  ASSERT_EQ(t.service.pauseDay(kParent, kPassword), GuardService::Answer::Accepted);
  // The new day ends the pause without a resume. Had it carried over, 010:00 would be left and not
  // 009:40.
  t.calendar.date = {2026, 12, 16};
  t.seconds(20);
  EXPECT_FALSE(t.service.paused());
  EXPECT_EQ(t.remaining(), "009:40");
}

// A child guessing as fast as the guard lets it: each wrong one waits longer, its count is in the
// ledger before the answer goes, and a restart (a crash, the watchdog, a pulled plug) waits the
// whole wait again from the start: no restart shortens a wait. Nobody else waits for it.
TEST_F(GuardServiceTest, TheWaitAfterWrongPasswordsGrowsAndOutlivesARestart) {
  using Answer = GuardService::Answer;
  using Key = GuessBackoff::Key;
  GuardWorld t(hasher);
  t.service.start();
  // Each round makes one wrong try, shows that only this account is held up, and then steps over
  // the whole wait. The try during the wait does not add to the count: the next round expects
  // exactly one more in the ledger.
  for (int wrong = 1; wrong <= 12; ++wrong) {
    SCOPED_TRACE(wrong);
    ASSERT_EQ(t.service.check(kChild, std::to_string(wrong)), Answer::WrongPassword);
    ASSERT_TRUE(t.ledger.kept);
    EXPECT_EQ(t.ledger.kept->guesses,
              (std::vector<GuessBackoff::Count>{{{Key::Kind::Password, kChild}, wrong}}))
        << "in the ledger before the answer";
    EXPECT_EQ(t.service.check(kChild, kPassword), Answer::TooSoon) << "even the right one";
    EXPECT_EQ(t.service.waitSeconds(), GuessBackoff::waitMs(wrong) / 1000);
    EXPECT_EQ(t.service.check(kParent, kPassword), Answer::Accepted) << "another account does not wait";
    t.nowMs += GuessBackoff::waitMs(wrong);
  }
  EXPECT_EQ(GuessBackoff::waitMs(12), 1024 * 1000);
  t.nowMs -= 24 * 1000;  // 1000 s of the last wait have passed

  GuardWorld again(hasher);
  again.store.row = t.store.row;
  // The ledger entry compared above is an account and a number of wrong tries, with no time in it.
  // The new guard therefore cannot credit the 1000 seconds that have passed and starts the wait of
  // 1024 afresh.
  again.ledger = t.ledger;
  again.service.start();
  EXPECT_NE(again.log.str().find("1 counts of wrong passwords or tokens from before"), std::string::npos)
      << again.log.str();
  EXPECT_EQ(again.service.check(kChild, kPassword), Answer::TooSoon);
  EXPECT_EQ(again.service.waitSeconds(), 1024) << "the whole wait again, from the restart";
  EXPECT_EQ(again.service.check(kParent, kPassword), Answer::Accepted);
  // The wait is tested at its edge: after 1023 seconds a try is still too soon, with one second to
  // go. At 1024 it is checked, fails as the thirteenth wrong one, and the wait becomes 2048.
  again.seconds(1023);
  EXPECT_EQ(again.service.check(kChild, "13"), Answer::TooSoon);
  EXPECT_EQ(again.service.waitSeconds(), 1);
  again.seconds(1);
  EXPECT_EQ(again.service.check(kChild, "13"), Answer::WrongPassword);
  EXPECT_EQ(again.service.check(kChild, kPassword), Answer::TooSoon);
  EXPECT_EQ(again.service.waitSeconds(), 2048) << "the count went on from the ledger's";

  // The parent's password from the child's account, once the wait is over, ends the count.
  again.nowMs += 2048 * 1000;
  EXPECT_EQ(again.service.check(kChild, kPassword), Answer::Accepted);
  // An accepted password removes the account's entry from the ledger as well, so a later restart
  // brings no old wait back.
  EXPECT_TRUE(again.ledger.kept->guesses.empty());
  EXPECT_EQ(again.service.check(kChild, "1"), Answer::WrongPassword);
  EXPECT_EQ(again.service.check(kChild, kPassword), Answer::TooSoon);
  EXPECT_EQ(again.service.waitSeconds(), 1) << "a slip costs a second again";
}

// The phone page reaches the guard under one account for every phone: a stranger's made-up ids
// wait on a count of their own, a forged secret on its pairing's, the password on the account's.
// None holds up another.
TEST_F(GuardServiceTest, EachKindOfGuessWaitsOnItsOwnCount) {
  using Answer = GuardService::Answer;
  constexpr std::uint32_t kPage = 990;  // the phone page's daemon
  // The guesses are functions of the token because each world pairs its own phone and so gets a
  // different one.
  struct Flood {
    const char* name;
    std::function<std::string(const std::string& token)> guess;  // sent from kPage
    std::uint32_t from;
  };
  struct Probe {
    const char* name;
    std::uint32_t from;
    std::function<std::string(const std::string& token)> credential;
  };
  // Replaces the eight characters of the id, which follow the five of "pair$", and keeps the rest,
  // so the token is well formed but belongs to no pairing.
  const auto madeUp = [](const std::string& token) {
    return token.substr(0, 5) + "ffffffff" + token.substr(13);
  };
  // Changes the last character of the secret and nothing else. The id still names the real
  // pairing, and the choice between 0 and 1 makes sure that the result differs.
  const auto forged = [](const std::string& token) {
    return token.substr(0, token.size() - 1) + (token.back() == '0' ? "1" : "0");
  };
  const auto real = [](const std::string& token) { return token; };
  const auto password = [](const std::string&) { return kPassword; };
  const Flood floods[] = {{"the child's wrong passwords", [](const std::string&) { return "1"; }, kChild},
                          {"made-up ids through the page", madeUp, kPage},
                          {"a forged secret for the real phone through the page", forged, kPage}};
  const Probe probes[] = {{"the parent's password from the parent's account", kParent, password},
                          {"the parent's password from the page's account", kPage, password},
                          {"the real phone's token", kPage, real},
                          {"a made-up id", kPage, madeUp}};
  // Rows follow the floods and columns the probes. The single TooSoon is the made-up id after a
  // flood of made-up ids; everywhere else the probe meets a count that the flood did not touch or
  // that does not hold it up.
  const Answer expected[3][4] = {
      {Answer::Accepted, Answer::Accepted, Answer::Accepted, Answer::WrongPassword},
      {Answer::Accepted, Answer::Accepted, Answer::Accepted, Answer::TooSoon},
      // A forged secret waits on its pairing's count, which the real token is checked before.
      {Answer::Accepted, Answer::Accepted, Answer::Accepted, Answer::WrongPassword},
  };
  for (std::size_t f = 0; f < std::size(floods); ++f) {
    for (std::size_t p = 0; p < std::size(probes); ++p) {
      SCOPED_TRACE(std::string(floods[f].name) + ", then " + probes[p].name);
      GuardWorld t(hasher);
      t.service.start();
      Answer paired = Answer::Invalid;
      const auto token = t.service.pair(kParent, kPassword, "phone", paired);
      ASSERT_TRUE(token);
      // Twenty guesses half a second apart span ten seconds. Some are checked and lengthen the
      // wait while the others fall within it, and a wait still has to be running when the probe
      // comes.
      for (int i = 0; i < 20; ++i) {
        t.service.check(floods[f].from, floods[f].guess(*token));
        t.nowMs += 500;
      }
      EXPECT_EQ(t.service.check(probes[p].from, probes[p].credential(*token)), expected[f][p]);
    }
  }
}

// 70 seconds of a thousand made-up ids a second are four lines on the journal, not 70,000.
TEST_F(GuardServiceTest, AFloodOfGuessesIsAFewLinesOnTheJournal) {
  GuardWorld t(hasher);
  t.service.start();
  const std::string madeUp = "pair$ffffffff$" + std::string(64, '0');
  ASSERT_TRUE(PairedPhones::isToken(madeUp));
  // The thousand tries of a second share one clock reading, so at most one of them can be checked
  // and the others come too soon.
  t.seconds(70, true, [&](int) {
    for (int i = 0; i < 1000; ++i)
      t.service.check(990, madeUp);
  });
  std::vector<std::string> lines;
  std::istringstream log(t.log.str());
  for (std::string line; std::getline(log, line);)
    if (line.find("uid 990") != std::string::npos) lines.push_back(line);
  // The first refusal and the first try within a wait are logged as they happen; the rest become
  // one sum of each kind for the minute. Growing waits let only seven tokens through to a check in
  // that minute: one logged by itself and the six of the third line.
  ASSERT_EQ(lines.size(), 4u) << t.log.str();
  EXPECT_EQ(lines[0],
            "kelvara-guard: a token of no pairing (ffffffff) from uid 990: refused, the next try in 1 s");
  EXPECT_EQ(
      lines[1].rfind("kelvara-guard: a try too soon after tokens of no pairing from uid 990: refused", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "kelvara-guard: 6 more tokens of no pairing from uid 990 in the last minute");
  EXPECT_NE(lines[3].find(" more tries too soon after tokens of no pairing from uid 990 in the last minute"),
            std::string::npos)
      << lines[3];
}

// A paired phone's token stands for the parent on the phone page's actions only; it is kept as a
// hash, outlives a restart, and ends when the parent ends the pairing.
TEST_F(GuardServiceTest, APairedPhonesTokenDoesWhatThePhonePageDoesAndNothingElse) {
  using Answer = GuardService::Answer;
  GuardWorld t(hasher);
  t.service.start();
  Answer answer = Answer::Accepted;
  EXPECT_FALSE(t.service.pair(kChild, "1", "phone", answer));
  EXPECT_EQ(answer, Answer::WrongPassword);
  t.seconds(61);  // past the wrong password's wait
  // Refused as names: an empty one, one with a line break, one with bytes outside ASCII and one of
  // 41 characters. The answer is Invalid, so the password was right and no wait stands in the way
  // of the pairing that follows.
  for (const char* name :
       {"", "a\nforged line", "\xe6\x89\x8b\xe6\x9c\xba", "0123456789012345678901234567890123456789x"}) {
    EXPECT_FALSE(t.service.pair(kParent, kPassword, name, answer)) << name;
    EXPECT_EQ(answer, Answer::Invalid) << name;
  }
  const auto token = t.service.pair(kParent, kPassword, "mum's phone", answer);
  ASSERT_TRUE(token);
  ASSERT_TRUE(PairedPhones::isToken(*token)) << *token;
  ASSERT_TRUE(t.ledger.kept);
  ASSERT_EQ(t.ledger.kept->pairings.size(), 1u);
  EXPECT_EQ(t.ledger.kept->pairings[0].name, "mum's phone");
  EXPECT_EQ(t.ledger.kept->pairings[0].day, "2026-12-15");
  // The first 14 characters are "pair$", the id and a second "$"; what follows is the secret. The
  // kept record may show the id but must not contain this part.
  EXPECT_EQ(PairedPhones::text(t.ledger.kept->pairings[0]).find(token->substr(14)), std::string::npos)
      << "the secret itself is kept nowhere";

  struct Use {
    const char* what;
    std::function<Answer(const std::string&)> act;
    // WrongPassword here does not mean a bad token: the same token is accepted for the four
    // actions the phone page offers. For the others only the parent's password counts.
    Answer withToken;
  };
  const Use uses[] = {
      {"Check", [&](const std::string& c) { return t.service.check(kParent, c); }, Answer::Accepted},
      {"Give", [&](const std::string& c) { return t.service.give(kParent, c, 1); }, Answer::Accepted},
      {"SetPlan", [&](const std::string& c) { return t.service.setPlan(kParent, c, 30, {6}); },
       Answer::Accepted},
      {"PauseDay", [&](const std::string& c) { return t.service.pauseDay(kParent, c); }, Answer::Accepted},
      {"Saved", [&](const std::string& c) { return t.service.saved(kParent, c, "200:00", ""); },
       Answer::WrongPassword},
      {"SetPassword", [&](const std::string& c) { return t.service.password(kParent, c, "1"); },
       Answer::WrongPassword},
      {"Exempt", [&](const std::string& c) { return t.service.exempt(kParent, c, kChild, "child"); },
       Answer::WrongPassword},
      {"Pause", [&](const std::string& c) { return t.service.pause(kParent, c); }, Answer::WrongPassword},
      {"Pair",
       [&](const std::string& c) {
         // pair reports its result through the last argument and returns the token, so the lambda
         // turns it into the shape of the other uses.
         Answer paired = Answer::Accepted;
         t.service.pair(kParent, c, "another", paired);
         return paired;
       },
       Answer::WrongPassword},
  };
  for (const auto& use : uses) {
    // A refused use may leave a wait behind. The 61 seconds let it pass, so that the next row is
    // judged by itself and not answered TooSoon.
    t.seconds(61);
    EXPECT_EQ(use.act(*token), use.withToken) << use.what;
  }
  t.seconds(61);
  std::string forged = *token;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(t.service.check(kParent, forged), Answer::WrongPassword);
  EXPECT_EQ(t.service.check(kParent, forged), Answer::TooSoon) << "a wrong token makes its pairing wait";
  // The real token is recognised although its pairing is waiting after a forged one. Otherwise
  // anyone who knows the id could keep the phone out.
  EXPECT_EQ(t.service.check(kParent, *token), Answer::Accepted) << "but never holds up the phone itself";
  EXPECT_EQ(t.service.check(kParent, kPassword), Answer::Accepted) << "nor the account every phone uses";
  // No time has passed since the TooSoon above, so a plain WrongPassword shows that an accepted
  // check in between ended the forged token's wait.
  EXPECT_EQ(t.service.check(kParent, forged), Answer::WrongPassword);
  std::string unknown = *token;
  unknown.replace(5, 8, "ffffffff");
  EXPECT_EQ(t.service.check(kParent, unknown), Answer::WrongPassword) << "no pairing of that id";
  EXPECT_EQ(t.service.check(kParent, unknown), Answer::TooSoon) << "made-up ids wait as well";

  GuardWorld again(hasher);
  again.store.row = t.store.row;
  again.ledger = t.ledger;
  again.service.start();
  // The forged token was the last one tried for this pairing, so its count lies in the ledger and
  // the new guard makes it wait. The real token is let through all the same.
  EXPECT_EQ(again.service.check(kParent, forged), Answer::TooSoon)
      << "the forged token's wait starts again with the restart";
  EXPECT_EQ(again.service.check(kParent, *token), Answer::Accepted) << "the pairing outlives a restart";
  again.seconds(2);
  std::vector<Pairing> listed;
  ASSERT_EQ(again.service.pairings(kParent, kPassword, listed), Answer::Accepted);
  ASSERT_EQ(listed.size(), 1u);
  // An id that names no pairing is Invalid even with the right password, and must leave the
  // existing pairing alone. The listed id is the one that removes it.
  EXPECT_EQ(again.service.unpair(kParent, kPassword, "00000000"), Answer::Invalid);
  ASSERT_EQ(again.service.unpair(kParent, kPassword, listed[0].id), Answer::Accepted);
  EXPECT_EQ(again.service.check(kParent, *token), Answer::WrongPassword);
  again.seconds(2);  // past that wrong token's wait

  // The list is empty again after the unpairing, so the full number fits. They all have the same
  // name, which is allowed because a pairing is told apart by its id; one more is refused as
  // Invalid.
  for (std::size_t i = 0; i < PairedPhones::kMostPairings; ++i)
    ASSERT_TRUE(again.service.pair(kParent, kPassword, "phone", answer)) << i;
  EXPECT_FALSE(again.service.pair(kParent, kPassword, "phone", answer));
  EXPECT_EQ(answer, Answer::Invalid);
}

// The phone page's "unpair" on the phone itself: its own token ends its own pairing, and nothing
// else ends one without the parent's password.
TEST_F(GuardServiceTest, APhoneEndsItsOwnPairingWithItsToken) {
  using Answer = GuardService::Answer;
  GuardWorld t(hasher);
  t.service.start();
  Answer answer = Answer::Accepted;
  const auto mine = t.service.pair(kParent, kPassword, "mum's phone", answer);
  const auto other = t.service.pair(kParent, kPassword, "dad's phone", answer);
  ASSERT_TRUE(mine && other);
  // The parent's password is right but names no pairing, so it is Invalid here and not a wrong
  // guess. A token needs no id beside it, since it carries the id of its own pairing.
  EXPECT_EQ(t.service.unpairToken(kParent, kPassword), Answer::Invalid) << "the password is no token";
  std::string forged = *mine;
  forged.back() = forged.back() == '0' ? '1' : '0';
  EXPECT_EQ(t.service.unpairToken(kParent, forged), Answer::WrongPassword);
  // Steps past the forged token's wait, after which both pairings must still be there.
  t.seconds(2);
  EXPECT_EQ(t.ledger.kept->pairings.size(), 2u);
  EXPECT_EQ(t.service.unpairToken(kParent, *mine), Answer::Accepted);
  ASSERT_EQ(t.ledger.kept->pairings.size(), 1u);
  EXPECT_EQ(t.ledger.kept->pairings[0].name, "dad's phone");
  EXPECT_EQ(t.service.check(kParent, *mine), Answer::WrongPassword);
  EXPECT_EQ(t.service.check(kParent, *other), Answer::Accepted) << "the other phone stays paired";
}

// Anyone's view of the day: each field as the parent's actions and the child's ways leave it, and
// the status's line of it, which is the same data as text.
TEST_F(GuardServiceTest, TheOverviewHoldsTheDayAndTheStatusIsItsText) {
  using Pause = GuardOverview::Pause;
  using CountedBy = GuardOverview::CountedBy;
  using State = MoreTimeRequests::State;
  const struct {
    const char* name;
    std::function<void(GuardWorld&)> act;  // after start and a second
    // Each case checks the structure in its own way, and the loop then compares the status with
    // the same structure's text, so the two views cannot drift apart.
    std::function<void(const GuardOverview&)> check;
    std::string shows;  // in the status
  } cases[] = {
      {"the day as it starts", [](GuardWorld&) {},
       [](const GuardOverview& day) {
         EXPECT_TRUE(day.known);
         EXPECT_EQ(day.day, "2026-12-15");
         EXPECT_EQ(day.budgetSeconds, 600);
         // One second has run before act, so cases start from 599 and the clock time 12:00:01; the
         // times and counts expected below build on that.
         EXPECT_EQ(day.remainingSeconds, 599);
         EXPECT_EQ(day.pause, Pause::None);
         EXPECT_EQ(day.extraSeconds, 0);
         EXPECT_EQ(day.plan, WeekPlan(10));
         EXPECT_EQ(day.request.state, State::None);
         EXPECT_TRUE(day.exempt.empty());
         EXPECT_TRUE(day.restorations.empty());
       },
       "budget: 010:00\n"},
      {"the guard counting alone", [](GuardWorld& t) { t.seconds(5); },
       [](const GuardOverview& day) {
         // The guard judges who counts by the row: nothing else lowers the stored count here, so
         // it is counting alone. The next case lowers it by one each second and is seen as the
         // program counting too.
         EXPECT_EQ(day.countedBy, CountedBy::Guard);
         ASSERT_EQ(day.counted.size(), 1u);
         EXPECT_EQ(day.counted[0].id, "c1");
         EXPECT_EQ(day.counted[0].user, "child");
       },
       "counted by: the guard (the program does not count)\n"},
      {"the program counting beside it",
       [](GuardWorld& t) {
         t.eachSecond = [&t](int) {
           t.store.row->Resttime = remaining_time::fromSeconds(t.storedSeconds() - 1);
         };
         t.seconds(5);
       },
       [](const GuardOverview& day) { EXPECT_EQ(day.countedBy, CountedBy::GuardAndProgram); },
       "counted by: the guard and the program\n"},
      {"no counted session", [](GuardWorld& t) { t.seconds(1, false); },
       [](const GuardOverview& day) {
         EXPECT_EQ(day.countedBy, CountedBy::Nobody);
         EXPECT_TRUE(day.counted.empty());
       },
       "counted sessions: none\n"},
      {"the window's pause", [](GuardWorld& t) { t.service.pause(kParent, kPassword); },
       [](const GuardOverview& day) {
         EXPECT_EQ(day.pause, Pause::Window);
         EXPECT_EQ(day.countedBy, CountedBy::Paused);
       },
       "paused: yes\n"},
      {"the command's pause", [](GuardWorld& t) { t.service.pauseDay(kParent, kPassword); },
       [](const GuardOverview& day) { EXPECT_EQ(day.pause, Pause::Day); },
       "paused: yes, until resumed or the day ends\n"},
      {"two exempt accounts, one of an odd name",
       [](GuardWorld& t) {
         // The higher uid is exempted first and expected second, so the list is not in the order
         // of the calls. The line break in the name has to come out escaped in both the structure
         // and the text.
         t.service.exempt(kParent, kPassword, 1003, "dan\nforged: line");
         t.service.exempt(kParent, kPassword, kParent, "parent");
       },
       [](const GuardOverview& day) {
         ASSERT_EQ(day.exempt.size(), 2u);
         EXPECT_EQ(day.exempt[0].uid, kParent);
         EXPECT_EQ(day.exempt[0].name, "parent");
         EXPECT_EQ(day.exempt[1].name, "dan\\x0aforged: line");
       },
       "exempt accounts: parent (uid 1000), dan\\x0aforged: line (uid 1003)\n"},
      {"an open request",
       [](GuardWorld& t) {
         t.seconds(2);
         t.service.ask(kChild, "child");
       },
       [](const GuardOverview& day) {
         EXPECT_NE(day.request.id, 0u);
         EXPECT_EQ(day.request.state, State::Open);
         EXPECT_EQ(day.request.who, "child");
         EXPECT_EQ(day.request.at, "12:00:03");
       },
       "request: open, from child at 12:00:03 (answer with kelvara give MINUTES or kelvara refuse)\n"},
      {"extra time that answers it",
       [](GuardWorld& t) {
         t.service.ask(kChild, "child");
         t.service.give(kParent, kPassword, 15);
       },
       [](const GuardOverview& day) {
         EXPECT_EQ(day.extraSeconds, 15 * 60);
         // The second already used stays used: 599 and 900 make 1499 seconds.
         EXPECT_EQ(day.remainingSeconds, 599 + 15 * 60);
         EXPECT_EQ(day.request.state, State::Given);
         EXPECT_EQ(day.request.givenMinutes, 15);
       },
       "request: given 15 minutes, from child at 12:00:01\n"},
      {"a refusal",
       [](GuardWorld& t) {
         t.service.ask(kChild, "child");
         t.service.refuse(kParent, kPassword);
       },
       [](const GuardOverview& day) {
         EXPECT_EQ(day.request.state, State::Refused);
         EXPECT_EQ(day.extraSeconds, 0);
       },
       "request: refused, from child at 12:00:01\n"},
      {"a count raised by hand three times in a minute, and the budget once",
       [](GuardWorld& t) {
         // The count is raised on every fifth of 15 seconds, three times in all. The repeats are
         // gathered into one entry with a number and the first and latest times, ten seconds apart
         // like the first and third raise.
         t.seconds(15, true, [&t](int i) {
           if (i % 5 == 0) t.store.row->Resttime = "999:00";
         });
         t.store.row->Settime = "600:00";
         t.seconds(4);
       },
       [](const GuardOverview& day) {
         ASSERT_EQ(day.restorations.size(), 2u);
         EXPECT_EQ(day.restorations[0].kind, "budget");
         EXPECT_EQ(day.restorations[0].times, 1);
         EXPECT_EQ(day.restorations[1].kind, "count-raised");
         EXPECT_EQ(day.restorations[1].times, 3);
         EXPECT_EQ(day.restorations[1].firstAt, "12:00:04");
         EXPECT_EQ(day.restorations[1].lastAt, "12:00:14");
         // All the hand-made changes cost and gain nothing: of the 599 seconds only the 15 and the
         // 4 that ran are gone.
         EXPECT_EQ(day.remainingSeconds, 599 - 15 - 4);
       },
       " (3 times, the latest at 12:00:14)\n"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    GuardWorld t(hasher);
    t.service.start();
    t.seconds(1);
    testCase.act(t);
    const GuardOverview day = t.service.overview();
    testCase.check(day);
    EXPECT_EQ(t.service.status(), day.statusText());
    EXPECT_NE(t.service.status().find(testCase.shows), std::string::npos) << t.service.status();
  }
}

// Before the guard knows the day (the store busy, no ledger) its view says so, and counts on.
TEST_F(GuardServiceTest, TheOverviewOfADayNotKnownYet) {
  GuardWorld t(hasher);
  // The lock is set before the start and there is no ledger, so the guard has no source for the
  // day. The overview is taken before a second has run and must show the day as unknown, not as a
  // fallback budget.
  t.store.busy = true;
  t.service.start();
  const GuardOverview day = t.service.overview();
  EXPECT_FALSE(day.known);
  EXPECT_EQ(t.line("today"), "not known yet");
  EXPECT_EQ(t.line("budget"), "not known yet");
  EXPECT_EQ(t.line("exempt accounts"), "none");
}

}  // namespace
}  // namespace kelvara::guard
