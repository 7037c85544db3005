#include "guard/linux/LinuxStoreNames.h"
#include "guard/store/SqlCipherGuardStore.h"

#include "budget/StoreRow.h"
#include "platform/SystemCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvara::guard {
namespace {

namespace fs = std::filesystem;

const LoadedSettings kRow{"2026-12-15", "guard$00112233445566778899aabbccddeeff", "045:00", "030:00"};
constexpr const char* kKey = "brqzt_wn";

// A real store in a temporary folder, reached by the guard's store and by any SQLCipher reader.
class SqlCipherGuardStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(guardStore.replace(kRow)) << log.str(); }

  std::string storePath() const { return temp.path() + "/set.sdb"; }
  std::string journalPath() const { return storePath() + "-journal"; }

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

}  // namespace
}  // namespace kelvara::guard
