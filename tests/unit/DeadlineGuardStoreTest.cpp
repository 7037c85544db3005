#include "guard/DeadlineGuardStore.h"

#include "budget/GuardCode.h"
#include "budget/PasswordHash.h"
#include "guard/GuardService.h"
#include "platform/SystemCrypto.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/HoldingGuardStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::guard {
namespace {

using test::HoldingGuardStore;

// Short, so that a held call costs the test half a second; a call that nobody holds returns in
// microseconds.
constexpr std::int64_t kWaitMs = 500;
const LoadedSettings kRow{"2026-12-15", "token", "010:00", "010:00"};

// Waits for a condition that another thread makes true, a bounded while.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}

// The deadline store over a store in memory that a child can hold.
struct Held {
  Held() {
    store = std::make_unique<DeadlineGuardStore>(
        [this](std::ostream& lines) {
          fake = std::make_shared<HoldingGuardStore>(lines);
          return fake;
        },
        log, kWaitMs);
    fake->setUp().row = kRow;
  }
  std::ostringstream log;
  std::shared_ptr<HoldingGuardStore> fake;
  std::unique_ptr<DeadlineGuardStore> store;
};

std::string answerOf(const StoreReading& reading) {
  switch (reading.state) {
    case StoreReading::State::Row:
      return "row " + reading.row.Resttime;
    case StoreReading::State::Busy:
      return "busy";
    case StoreReading::State::Unreadable:
      return "unreadable";
  }
  return "";
}

std::string answerOf(bool done) {
  return done ? "done" : "not done";
}

// Each of the four calls, by the name the holding store knows it by.
const struct {
  const char* name;
  std::function<std::string(GuardStore&)> call;
} kCalls[] = {
    {"read", [](GuardStore& store) { return answerOf(store.read()); }},
    {"writeRemaining", [](GuardStore& store) { return answerOf(store.writeRemaining("009:00")); }},
    {"putBack",
     [](GuardStore& store) {
       return answerOf(store.putBack({"2026-12-15", "token", "010:00", "008:00"}));
     }},
    {"replace",
     [](GuardStore& store) {
       return answerOf(store.replace({"2026-12-15", "token", "010:00", "007:00"}));
     }},
};

// Nobody holds the file: each call is the store's own, its answer and its lines included.
TEST(DeadlineGuardStore, ACallThatReturnsInTimeIsTheStoresOwn) {
  struct Case {
    const char* call;
    bool writesLocked;
    std::string answer;
    std::string stored;  // the count the store holds after it
  };
  const Case cases[] = {
      {"read", false, "row 010:00", "010:00"},        {"writeRemaining", false, "done", "009:00"},
      {"putBack", false, "done", "008:00"},           {"replace", false, "done", "007:00"},
      {"writeRemaining", true, "not done", "010:00"}, {"replace", true, "not done", "010:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.call) + (c.writesLocked ? ", writes locked" : ""));
    Held t;
    t.fake->setUp().writesLocked = c.writesLocked;
    t.fake->say = true;
    for (const auto& call : kCalls) {
      if (call.name != std::string(c.call)) continue;
      EXPECT_EQ(call.call(*t.store), c.answer);
    }
    EXPECT_EQ(t.fake->look([](test::FakeGuardStore& store) { return store.row->Resttime; }), c.stored);
    EXPECT_FALSE(t.store->damaged());
    EXPECT_NE(t.log.str().find(std::string("store: ") + c.call), std::string::npos)
        << "the store's lines reach the log: " << t.log.str();
  }
}

// A call held past its wait: the store is damaged, no second call reaches it while the first is
// held, nothing but a new store is written once it returns, and then the store is the store again.
TEST(DeadlineGuardStore, AHeldCallMakesADamagedStoreUntilANewOneIsMade) {
  for (const auto& held : kCalls) {
    SCOPED_TRACE(std::string("held: ") + held.name);
    Held t;
    t.fake->hold({held.name});
    EXPECT_EQ(held.call(*t.store), held.name == std::string("read") ? "unreadable" : "not done");
    EXPECT_TRUE(t.store->held());
    EXPECT_TRUE(t.store->damaged());
    const int reached = t.fake->reached();
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string("then: ") + call.name);
      EXPECT_EQ(call.call(*t.store), call.name == std::string("read") ? "unreadable" : "not done");
    }
    EXPECT_EQ(t.fake->reached(), reached) << "no second call while one is held";
    const std::string log = t.log.str();
    const auto said = log.find("has not returned within");
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find("has not returned within", said + 1), std::string::npos) << "said once: " << log;

    t.fake->letGo();
    ASSERT_TRUE(eventually([&] { return !t.store->held(); }));
    EXPECT_EQ(t.store->read().state, StoreReading::State::Unreadable) << "damaged until made anew";
    EXPECT_FALSE(t.store->writeRemaining("001:00"));
    EXPECT_FALSE(t.store->putBack(kRow));
    EXPECT_EQ(t.fake->reached(), reached) << "a damaged store is only ever replaced";
    const LoadedSettings fresh{"2026-12-15", "token", "010:00", "005:00"};
    EXPECT_TRUE(t.store->replace(fresh));
    EXPECT_FALSE(t.store->damaged());
    EXPECT_EQ(answerOf(t.store->read()), "row 005:00");
    EXPECT_TRUE(t.store->writeRemaining("004:59"));
  }
}

// The guard goes on without the store object (its end) while a call is still held: that call
// writes only into what its thread holds, never into the object or the log that are gone, and
// its thread lets the store go once it returns.
TEST(DeadlineGuardStore, AHeldCallOutlivesTheStoreSafely) {
  Held t;
  t.fake->say = true;
  t.fake->hold();
  EXPECT_EQ(answerOf(t.store->read()), "unreadable");
  ASSERT_TRUE(t.fake->waitHeld());
  t.store.reset();
  EXPECT_GT(t.fake.use_count(), 1) << "the held call's thread holds the store";
  const std::string before = t.log.str();
  t.fake->letGo();
  EXPECT_TRUE(eventually([&] { return t.fake.use_count() == 1; })) << "the thread let the store go";
  EXPECT_EQ(t.log.str(), before) << "nothing more on the log of a store that is gone";
}

// The guard over a store that a child holds: the loop goes on, the count comes from the ledger,
// zero powers the machine off when it would have with nobody holding anything, and a new store
// with the ledger's count is written once the file is free.
TEST(DeadlineGuardStore, TheGuardCountsFromItsLedgerWhileTheStoreIsHeld) {
  const PasswordHash passwordHash{platform::systemCrypto(), 1000};
  struct World {
    explicit World(const PasswordHash& hash) : hasher(hash) {
      ledger.kept =
          LedgerRow{{"2026-12-15", guard_code::newGuardCode(platform::systemCrypto()), "010:00", "002:00"},
                    hash.hash("580917"),
                    WeekPlan(10),
                    {},
                    {}};
      held.fake->setUp().row = ledger.kept->row;
    }
    std::vector<std::int64_t> run(int seconds, int holdAt, const std::set<std::string>& calls) {
      std::vector<std::int64_t> powerOffs;
      if (holdAt == 0) held.fake->hold(calls);
      service.start();
      for (int i = 1; i <= seconds; ++i) {
        if (i == holdAt) held.fake->hold(calls);
        nowMs += 1000;
        if (service.tick(nowMs, {{"1", "child", 1001}}).powerOff) powerOffs.push_back(nowMs);
      }
      return powerOffs;
    }
    const PasswordHash& hasher;
    Held held;
    test::FakeGuardLedger ledger;
    test::FakeCalendar calendar;
    std::ostringstream log;
    std::int64_t nowMs = 0;
    GuardService service{*held.store,
                         ledger,
                         hasher,
                         platform::systemCrypto(),
                         calendar,
                         GuardTimings{},
                         [this] { return nowMs; },
                         [] { return std::string("12:00:00"); },
                         log};
  };
  constexpr int kSeconds = 130;
  World free(passwordHash);
  const auto onTime = free.run(kSeconds, -1, {});
  ASSERT_FALSE(onTime.empty()) << free.log.str();

  struct Case {
    const char* name;
    int holdAt;  // the second; 0: before the guard starts
    std::set<std::string> calls;
  };
  const Case cases[] = {
      {"every call held before the guard starts", 0, {}},
      {"the reads held in the day", 40, {"read"}},
      {"the writes held in the day", 40, {"writeRemaining", "putBack"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World t(passwordHash);
    EXPECT_EQ(t.run(kSeconds, c.holdAt, c.calls), onTime) << t.log.str();
    EXPECT_EQ(t.service.status().find("remaining: 000:00") != std::string::npos, true) << t.service.status();
    EXPECT_TRUE(t.held.store->damaged());
    EXPECT_EQ(t.held.fake->look([](test::FakeGuardStore& store) { return store.row->Resttime; }) == "000:00",
              false)
        << "nothing reached the store while it was held";

    t.held.fake->letGo();
    ASSERT_TRUE(eventually([&] { return !t.held.store->held(); }));
    for (int i = 0; i < 3; ++i) {
      t.nowMs += 1000;
      t.service.tick(t.nowMs, {{"1", "child", 1001}});
    }
    EXPECT_FALSE(t.held.store->damaged());
    const auto writes = t.held.fake->look([](test::FakeGuardStore& store) { return store.writes; });
    EXPECT_NE(std::find(writes.begin(), writes.end(), "new store"), writes.end());
    EXPECT_EQ(t.held.fake->look([](test::FakeGuardStore& store) { return store.row->Resttime; }), "000:00");
    EXPECT_NE(t.log.str().find("a new store from the ledger"), std::string::npos) << t.log.str();
  }
}

}  // namespace
}  // namespace kelvara::guard
