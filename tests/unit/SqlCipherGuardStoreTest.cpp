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

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::guard {
namespace {

namespace fs = std::filesystem;
using test::Plant;
using test::plants;

const LoadedSettings kRow{"2026-12-15", "guard$00112233445566778899aabbccddeeff", "045:00", "030:00"};
constexpr const char* kKey = "brqzt_wn";

// A real store in a temporary folder, reached by the guard's store and by any SQLCipher reader.
class SqlCipherGuardStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(guardStore.replace(kRow)) << log.str(); }

  std::string storePath() const { return temp.path() + "/set.sdb"; }
  std::string journalPath() const { return storePath() + "-journal"; }
  void plant(const test::Plant& plant) const {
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

TEST_F(SqlCipherGuardStoreTest, APlantedRowIsSeenAndPutBackTakesItAway) {
  reader.exec("insert into SetTable select 0,Today,Code,Settime,'999:00' from SetTable where ID=1");
  const StoreReading reading = guardStore.read();
  ASSERT_EQ(reading.state, StoreReading::State::Row) << reading.problem;
  EXPECT_EQ(reading.row.Resttime, "030:00") << "the row with ID 1, not the first one";
  EXPECT_TRUE(reading.otherRows);
  ASSERT_TRUE(guardStore.putBack(kRow));
  EXPECT_EQ(reader.rows("select ID, Resttime from SetTable"),
            (std::vector<std::vector<std::string>>{{"1", "030:00"}}));
  EXPECT_FALSE(guardStore.read().otherRows);
}

// Whatever a user leaves at the store's names that is not a regular file goes, followed nowhere,
// and the store reads (or is made whole) at once.
TEST_F(SqlCipherGuardStoreTest, WhatIsNoFileAtTheStoresNamesGoesWithoutFollowingALink) {
  const std::string outside = temp.path() + "/outside";
  fs::create_directory(outside);
  std::ofstream(outside + "/kept") << "a user's own";
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } plants[] = {
      {"a folder with a file in it",
       [](const std::string& path) {
         fs::create_directory(path);
         std::ofstream(path + "/x") << "x";
         fs::create_directory(path + "/deeper");
       }},
      {"a folder with a link to another folder in it",
       [&](const std::string& path) {
         fs::create_directory(path);
         fs::create_directory_symlink(outside, path + "/link");
       }},
      {"a link to a folder", [&](const std::string& path) { fs::create_directory_symlink(outside, path); }},
      {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0666); }},
  };
  for (const auto& plant : plants) {
    for (const std::string& path : {journalPath(), storePath()}) {
      SCOPED_TRACE(std::string(plant.name) + " at " + path);
      fs::remove(journalPath());
      if (path == storePath()) fs::remove(storePath());
      plant.plant(path);
      StoreReading reading = guardStore.read();
      if (reading.state == StoreReading::State::Unreadable) {
        ASSERT_TRUE(guardStore.replace(kRow));
        reading = guardStore.read();
      }
      ASSERT_EQ(reading.state, StoreReading::State::Row) << reading.problem;
      EXPECT_EQ(reading.row.Settime, "045:00");
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(storePath())));
      EXPECT_TRUE(fs::exists(outside + "/kept")) << "followed a link";
    }
  }
}

// The system lets root create no file of another user's in a sticky folder, and SQLite opens its
// journal that way: the guard takes such a file over (writable by all still) and writes on.
TEST_F(SqlCipherGuardStoreTest, AJournalOfAnotherUsersIsTakenOverAndTheWriteGoesOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the journal to another user";
  fs::remove(journalPath());
  std::ofstream(journalPath()).close();
  ASSERT_EQ(::chown(journalPath().c_str(), 65534, 65534), 0);
  ASSERT_EQ(guardStore.read().state, StoreReading::State::Row);
  struct stat journal {};
  ASSERT_EQ(::lstat(journalPath().c_str(), &journal), 0);
  EXPECT_EQ(journal.st_uid, 0u);
  EXPECT_EQ(journal.st_mode & 0777, 0666u);
  EXPECT_TRUE(guardStore.writeRemaining("029:59"));
  EXPECT_EQ(reader.row()[4], "029:59");
}

// Read, written to and made anew: the plant never runs inside the guard's statements, and the
// store made anew is the program's own again.
TEST_F(SqlCipherGuardStoreTest, EachPlantIsFoundBeforeItRunsAndTheStoreIsMadeAnew) {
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
TEST_F(SqlCipherGuardStoreTest, AStoreOfGigabytesIsMadeAnewUnread) {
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
TEST_F(SqlCipherGuardStoreTest, StoresTheProgramMadeStayValid) {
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
TEST_F(SqlCipherGuardStoreTest, ALockHeldLongIsBusyNotDamage) {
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
TEST_F(SqlCipherGuardStoreTest, WhateverIsPlantedTheCountGoesOnAndZeroPowersOff) {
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
TEST_F(SqlCipherGuardStoreTest, ARestartOverAStoreThatNeverReadsCountsFromTheLedger) {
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

// Where users may write the store's files but make none (the guard's folder on Windows), the
// guard provides an empty journal: it stays at its name through the guard's new store, the
// program's writes and the guard's, so that nobody needs to make it again.
class ProvidingStoreNames : public LinuxStoreNames {
 public:
  void provide(const std::string& path) override {
    provided.push_back(path);
    if (!fs::exists(fs::symlink_status(path))) std::ofstream(path, std::ios::binary);
  }
  std::vector<std::string> provided;
};

TEST(SqlCipherGuardStoreJournal, AProvidedJournalStaysThroughEveryWritersCommits) {
  test::TempDir temp;
  platform::LinuxFileSystem files;
  ProvidingStoreNames names;
  std::ostringstream log;
  SqlCipherGuardStore store{temp.path(), kKey, platform::systemCrypto(), files, names, log};
  const std::string journal = temp.path() + "/set.sdb-journal";
  ASSERT_TRUE(store.replace(kRow)) << log.str();
  ASSERT_TRUE(fs::is_regular_file(journal)) << "no journal after the guard's new store";
  EXPECT_EQ(fs::file_size(journal), 0u);
  struct stat before {};
  ASSERT_EQ(::stat(journal.c_str(), &before), 0);
  for (int second = 0; second < 3; ++second) {
    {
      // The program's connection, as the window opens it.
      db::Encryption encryption(platform::systemCrypto());
      db::Connection program(encryption);
      program.setParams(
          {"DriverID=SQLite", "Database=" + temp.path() + "/set.sdb", std::string("Password=") + kKey});
      program.open();
      program.execSQL("update SetTable set Resttime=:rest where ID=1",
                      {{"rest", "029:5" + std::to_string(second)}});
    }
    const StoreReading reading = store.read();
    ASSERT_EQ(reading.state, StoreReading::State::Row) << reading.problem;
    EXPECT_EQ(reading.row.Resttime, "029:5" + std::to_string(second));
    EXPECT_TRUE(store.writeRemaining("029:4" + std::to_string(second))) << log.str();
    struct stat now {};
    ASSERT_EQ(::stat(journal.c_str(), &now), 0) << "the journal went after a commit";
    EXPECT_EQ(now.st_ino, before.st_ino) << "the journal was made again";
    EXPECT_EQ(now.st_size, 0);
  }
  EXPECT_FALSE(names.provided.empty());
}

}  // namespace
}  // namespace kelvara::guard
