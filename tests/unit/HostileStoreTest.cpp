#include "budget/PasswordHash.h"
#include "budget/StoreRow.h"
#include "db/Connection.h"
#include "db/Encryption.h"
#include "guard/GuardService.h"
#include "guard/linux/LinuxStoreNames.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "guard/store/StoreSchema.h"
#include "platform/SystemCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/HostileStorePlants.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::guard {
namespace {

using test::Plant;
using test::plants;

constexpr const char* kKey = "brqzt_wn";
const LoadedSettings kRow{"2026-12-15", "guard$00112233445566778899aabbccddeeff", "045:00", "030:00"};

class HostileStoreTest : public ::testing::Test {
 protected:
  std::string storePath() const { return temp.path() + "/set.sdb"; }

  void plant(const Plant& plant) const {
    for (const auto& statement : plant.statements)
      reader.exec(statement);
  }

  test::TempDir temp;
  platform::LinuxFileSystem files;
  LinuxStoreNames names;
  std::ostringstream log;
  SqlCipherGuardStore guardStore{temp.path(), kKey, platform::systemCrypto(), files, names, log};
  test::StoreFile reader{storePath(), kKey};
};

// Read, written to and made anew: the plant never runs inside the guard's statements, and the
// store made anew is the program's own again.
TEST_F(HostileStoreTest, EachPlantIsFoundBeforeItRunsAndTheStoreIsMadeAnew) {
  for (const auto& way : plants()) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(guardStore.replace(kRow));
    ASSERT_EQ(guardStore.read().state, StoreReading::State::Row);
    plant(way);

    EXPECT_FALSE(guardStore.writeRemaining("029:59")) << "no write on a store that is not the program's";
    EXPECT_FALSE(guardStore.putBack(kRow));
    const StoreReading reading = guardStore.read();
    EXPECT_EQ(reading.state, StoreReading::State::Unreadable);
    EXPECT_NE(reading.problem.find("damaged"), std::string::npos) << reading.problem;

    ASSERT_TRUE(guardStore.replace(kRow));
    const StoreReading again = guardStore.read();
    ASSERT_EQ(again.state, StoreReading::State::Row) << again.problem;
    EXPECT_EQ(again.row.Settime, "045:00") << "a trigger ran inside the guard's write";
    EXPECT_EQ(reader.rows("select type, name from sqlite_master"),
              (std::vector<std::vector<std::string>>{{"table", "SetTable"}}));
    EXPECT_TRUE(guardStore.writeRemaining("029:58"));
    EXPECT_EQ(reader.row()[4], "029:58");
  }
}

// A store of gigabytes (a sparse file costs its maker nothing) is not read at all.
TEST_F(HostileStoreTest, AStoreOfGigabytesIsMadeAnewUnread) {
  ASSERT_TRUE(guardStore.replace(kRow));
  for (const std::string& path : {storePath(), storePath() + "-journal"}) {
    SCOPED_TRACE(path);
    if (::truncate(path.c_str(), 4LL << 30) != 0) {
      std::ofstream(path).close();
      ASSERT_EQ(::truncate(path.c_str(), 4LL << 30), 0);
    }
    const StoreReading reading = guardStore.read();
    EXPECT_EQ(reading.state, StoreReading::State::Unreadable);
    EXPECT_NE(reading.problem.find("larger than any"), std::string::npos) << reading.problem;
    EXPECT_FALSE(guardStore.writeRemaining("029:00"));
    ASSERT_TRUE(guardStore.replace(kRow));
    EXPECT_EQ(guardStore.read().state, StoreReading::State::Row);
  }
}

// Stores that the program made, however it wrote its table, read as they are: nothing of theirs is
// taken for damage.
TEST_F(HostileStoreTest, StoresTheProgramMadeStayValid) {
  const std::vector<std::string> tables{
      "create table SetTable(ID integer PRIMARY KEY, Today string(10), Code text, Settime string(6), "
      "Resttime string(6))",
      "create table if not exists SetTable(ID integer PRIMARY KEY, Today string(10), Code text, "
      "Settime string(6), Resttime string(6))",
      "CREATE TABLE SetTable (ID INTEGER PRIMARY KEY,\n  Today STRING(10), Code TEXT, Settime STRING(6), "
      "Resttime STRING(6))",
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table);
    std::remove(storePath().c_str());
    {
      db::Encryption encryption(platform::systemCrypto());
      db::Connection program(encryption);
      program.setParams({"DriverID=SQLite", "Database=" + storePath(), std::string("Password=") + kKey});
      program.open();
      program.execSQL(table);
      program.execSQL(
          "insert into SetTable(Today, Code, Settime, Resttime) values('2026-12-15', '580917', "
          "'120:00', '120:00')");
    }
    const StoreReading reading = guardStore.read();
    ASSERT_EQ(reading.state, StoreReading::State::Row) << reading.problem;
    EXPECT_EQ(reading.row.Resttime, "120:00");
    EXPECT_TRUE(guardStore.writeRemaining("119:59"));
    EXPECT_TRUE(guardStore.putBack(kRow));
    EXPECT_EQ(reader.row()[3], "045:00");
  }
}

TEST(StoreSchemaTest, TheComparedFormIgnoresOnlySpaceAndCase) {
  const struct {
    const char* sql;
    const char* normalised;
  } cases[] = {
      {"CREATE TABLE SetTable(ID integer PRIMARY KEY, Today string(10))",
       "create table settable(id integer primary key,today string(10))"},
      {"create  table\tSetTable ( ID integer primary   key )",
       "create table settable(id integer primary key)"},
      {"create table \"SetTable\"(ID)", "create table \"settable\"(id)"},
      {"create table SetTable(ID, check(1))", "create table settable(id,check(1))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StoreSchema::normalised(c.sql), c.normalised) << c.sql;
}

// A lock that another holds is a busy store, tried again a second later: never damage, and never a
// wait that holds up the guard's second.
TEST_F(HostileStoreTest, ALockHeldLongIsBusyNotDamage) {
  ASSERT_TRUE(guardStore.replace(kRow));
  std::atomic<bool> ready{false};
  std::thread holder([&] { reader.holdLock(std::chrono::milliseconds(1500), ready); });
  while (!ready)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const StoreReading reading = guardStore.read();
  EXPECT_FALSE(guardStore.writeRemaining("029:00"));
  holder.join();
  EXPECT_EQ(reading.state, StoreReading::State::Busy) << reading.problem;
  EXPECT_EQ(guardStore.read().state, StoreReading::State::Row);
}

// The guard over the real store: whatever is planted, the count goes on, zero powers off, and the
// store is made anew from the ledger.
TEST_F(HostileStoreTest, WhateverIsPlantedTheCountGoesOnAndZeroPowersOff) {
  PasswordHash hasher(platform::systemCrypto());
  for (const auto& way : plants()) {
    SCOPED_TRACE(way.name);
    std::remove(storePath().c_str());
    ASSERT_TRUE(guardStore.replace({"2026-12-15", "580917", "000:20", "000:20"}));
    test::FakeGuardLedger ledger;
    test::FakeCalendar calendar;
    std::ostringstream serviceLog;
    std::int64_t nowMs = 0;
    GuardService service(
        guardStore, ledger, hasher, platform::systemCrypto(), calendar, GuardTimings{}, [&] { return nowMs; },
        [] { return std::string("12:00:00"); }, serviceLog);
    service.start();
    const std::vector<UserSession> sessions{{"c1", "child", 1001}};
    std::vector<std::int64_t> powerOffs;
    for (int second = 1; second <= 30; ++second) {
      nowMs += 1000;
      if (second == 5) plant(way);
      if (service.tick(nowMs, sessions).powerOff) powerOffs.push_back(nowMs);
    }
    EXPECT_EQ(service.overview().remainingSeconds, 0);
    ASSERT_FALSE(powerOffs.empty()) << service.status();
    EXPECT_LE(powerOffs.front(), 20000 + GuardTimings{}.powerOffDelayMs) << "zero powers off on time";
    EXPECT_NE(service.status().find("is damaged"), std::string::npos) << service.status();
    const StoreReading reading = guardStore.read();
    ASSERT_EQ(reading.state, StoreReading::State::Row) << reading.problem;
    EXPECT_EQ(reading.row.Settime, "000:20");
  }
}

// A guard started again over a store that never reads (the watchdog's restart) counts from its
// ledger from its first second.
TEST_F(HostileStoreTest, ARestartOverAStoreThatNeverReadsCountsFromTheLedger) {
  PasswordHash hasher(platform::systemCrypto());
  ASSERT_TRUE(guardStore.replace({"2026-12-15", "580917", "000:20", "000:20"}));
  test::FakeGuardLedger ledger;
  test::FakeCalendar calendar;
  std::ostringstream serviceLog;
  std::int64_t nowMs = 0;
  const std::vector<UserSession> sessions{{"c1", "child", 1001}};
  const auto service = [&] {
    return std::make_unique<GuardService>(
        guardStore, ledger, hasher, platform::systemCrypto(), calendar, GuardTimings{}, [&] { return nowMs; },
        [] { return std::string("12:00:00"); }, serviceLog);
  };
  auto before = service();
  before->start();
  for (int second = 0; second < 4; ++second)
    before->tick(nowMs += 1000, sessions);
  before.reset();
  plant(plants().front());

  auto again = service();
  again->start();
  again->tick(nowMs += 1000, sessions);
  EXPECT_EQ(again->overview().remainingSeconds, 15) << again->status();
  EXPECT_EQ(guardStore.read().state, StoreReading::State::Row) << "and the store was made anew";
}

}  // namespace
}  // namespace kelvara::guard
