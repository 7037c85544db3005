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
      if (service.tick(nowMs, counted ? sessions : std::vector<CountedSession>{})) powerOffs.push_back(nowMs);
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
  std::vector<CountedSession> sessions{{"c1", "child"}};
  std::vector<std::int64_t> powerOffs;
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

}  // namespace
}  // namespace kelvara::guard
