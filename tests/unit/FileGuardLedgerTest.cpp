#include "guard/linux/FileGuardLedger.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvara::guard {
namespace {

mode_t modeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

const LedgerRow kRow{{"2026-12-17", "guard$00112233445566778899aabbccddeeff", "045:00", "012:34"},
                     "pbkdf2-sha256$300000$00$11",
                     WeekPlan(),
                     {},
                     {}};

TEST(FileGuardLedgerTest, KeepsTheRowInAFolderOnlyItsOwnerMayEnter) {
  test::TempDir temp;
  const std::string folder = temp.path() + "/ledger";
  std::ostringstream log;
  {
    FileGuardLedger ledger(folder, log);
    ASSERT_TRUE(ledger.prepare());
    EXPECT_FALSE(ledger.load()) << "a new ledger holds nothing";
    ledger.keep(kRow);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(ledger.path()), 0600u);
  }
  // A folder made open meanwhile is closed again at the next start, and the row reads back.
  ::chmod(folder.c_str(), 0777);
  FileGuardLedger again(folder, log);
  ASSERT_TRUE(again.prepare());
  EXPECT_EQ(modeOf(folder), 0700u);
  const auto row = again.load();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->row.Today, kRow.row.Today);
  EXPECT_EQ(row->row.Code, kRow.row.Code);
  EXPECT_EQ(row->row.Settime, kRow.row.Settime);
  EXPECT_EQ(row->row.Resttime, kRow.row.Resttime);
  EXPECT_EQ(row->verifier, kRow.verifier);
  EXPECT_EQ(log.str(), "");
}

TEST(FileGuardLedgerTest, ALedgerThatDoesNotReadIsNone) {
  const char* texts[] = {"", "Today=2026-12-17\nCode=x\nSettime=045:00\n",
                         "Today=a\nCode=x\nSettime=45\nResttime=1\n",
                         "Today=a\nCode=\nSettime=045:00\nResttime=001:00\n"};
  for (const char* text : texts) {
    test::TempDir temp;
    std::ostringstream log;
    FileGuardLedger ledger(temp.path() + "/ledger", log);
    ASSERT_TRUE(ledger.prepare());
    std::ofstream(ledger.path()) << text;
    EXPECT_FALSE(ledger.load()) << text;
  }
}

// The guard of before tokens kept the hash as the store's Code: it becomes the verifier.
TEST(FileGuardLedgerTest, ALedgerWithoutAVerifierKeepsItsHashAsOne) {
  test::TempDir temp;
  std::ostringstream log;
  FileGuardLedger ledger(temp.path() + "/ledger", log);
  ASSERT_TRUE(ledger.prepare());
  std::ofstream(ledger.path())
      << "Today=2026-12-17\nCode=pbkdf2-sha256$1$00$11\nSettime=045:00\nResttime=001:00\n";
  const auto row = ledger.load();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->verifier, "pbkdf2-sha256$1$00$11");
}

// The folder of a ledger must not be a place another user prepared.
TEST(FileGuardLedgerTest, ALinkInPlaceOfTheFolderIsRefused) {
  test::TempDir temp;
  std::filesystem::create_directory(temp.path() + "/elsewhere");
  std::filesystem::create_directory_symlink(temp.path() + "/elsewhere", temp.path() + "/ledger");
  std::ostringstream log;
  FileGuardLedger ledger(temp.path() + "/ledger", log);
  EXPECT_FALSE(ledger.prepare());
  ledger.keep(kRow);
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "/elsewhere/ledger"));
  EXPECT_NE(log.str().find("cannot be the ledger's folder"), std::string::npos) << log.str();
}

// The week, the exempt accounts, the day's end and each day's extra time read back; what an older
// guard wrote reads as every day the budget, nobody exempt, the day's end not known and no extra
// time.
TEST(FileGuardLedgerTest, ThePlanTheExemptAccountsTheDaysEndAndTheExtraTimeReadBack) {
  test::TempDir temp;
  std::ostringstream log;
  LedgerRow row = kRow;
  row.plan.set(6, 180);
  row.plan.set(7, 0);
  row.exempt = {{1000, "parent"}, {1002, "other-parent"}};
  row.pairings = {
      {"0011aabb", "2026-12-17", std::string(32, 'a'), std::string(64, 'b'), "mum's phone: the old one"}};
  row.dayEndsUtc = 1797541200;
  const std::vector<DayRecord> days{{"2026-12-16", 2700, 2000, 1, 600}, {"2026-12-17", 2700, 100, 0, 0}};
  {
    FileGuardLedger ledger(temp.path(), log);
    ASSERT_TRUE(ledger.prepare());
    ledger.keep(row);
    ledger.keepHistory(days);
  }
  FileGuardLedger again(temp.path(), log);
  ASSERT_TRUE(again.prepare());
  const auto read = again.load();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->plan, row.plan);
  EXPECT_EQ(read->exempt, row.exempt);
  EXPECT_EQ(read->pairings, row.pairings);
  EXPECT_EQ(read->dayEndsUtc, row.dayEndsUtc);
  EXPECT_EQ(again.loadHistory(), days);

  std::ofstream(again.path()) << "Today=2026-12-17\nCode=guard$00\nSettime=045:00\nResttime=001:00\n";
  std::ofstream(temp.path() + "/history") << "2026-12-16 2700 2000 1\n";
  const auto older = again.load();
  ASSERT_TRUE(older);
  EXPECT_EQ(older->plan, WeekPlan(45));
  EXPECT_TRUE(older->exempt.empty());
  EXPECT_EQ(older->dayEndsUtc, 0);
  EXPECT_EQ(again.loadHistory(), (std::vector<DayRecord>{{"2026-12-16", 2700, 2000, 1, 0}}));

  // An exempt list that does not read is no ledger: the guard does not guess who is exempt.
  std::ofstream(again.path()) << "Today=2026-12-17\nCode=guard$00\nSettime=045:00\nResttime=001:00\n"
                              << "Exempt=parent\n";
  EXPECT_FALSE(again.load());
}

}  // namespace
}  // namespace kelvara::guard
