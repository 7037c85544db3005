#include "guard/DayEnd.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxElapsedClock.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxSessionMutex.h"
#include "platform/linux/ZoneFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace kelvara::test {
namespace {

class RuntimeDir : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    saved_ = old ? old : "";
    hadOld_ = old != nullptr;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  TempDir dir;
  std::string saved_;
  bool hadOld_ = false;
};

TEST_F(RuntimeDir, OneHolderOfTheSessionMutexAtATime) {
  using platform::MutexResult;
  auto first = std::make_unique<platform::LinuxSessionMutex>();
  EXPECT_EQ(first->create("ZarVel2.exe"), MutexResult::Created);
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "/ZarVel2.exe.lock"));
  platform::LinuxSessionMutex second;
  EXPECT_EQ(second.create("ZarVel2.exe"), MutexResult::AlreadyExists);
  first.reset();  // the first copy ended
  EXPECT_EQ(second.create("ZarVel2.exe"), MutexResult::Created);
}

TEST_F(RuntimeDir, AnUnusableRuntimeFolderLosesOnlyTheGuard) {
  ::setenv("XDG_RUNTIME_DIR", (dir.path() + "/missing").c_str(), 1);
  platform::LinuxSessionMutex mutex;
  EXPECT_EQ(mutex.create("ZarVel2.exe"), platform::MutexResult::Failed);
}

// Another user may make the lock's file first (in /tmp when there is no runtime folder) and hold
// it: that is no copy of ours, and the program must run, without the guard, instead of not at all.
TEST_F(RuntimeDir, ALockFileThatIsNotOurOwnIsNoReasonToStop) {
  const std::string path = dir.path() + "/ZarVel2.exe.lock";
  std::ofstream(dir.path() + "/other.lock").close();
  std::filesystem::create_symlink(dir.path() + "/other.lock", path);
  platform::LinuxSessionMutex linked;
  EXPECT_EQ(linked.create("ZarVel2.exe"), platform::MutexResult::Failed) << "a link is never the lock";
  std::filesystem::remove(path);

  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  std::ofstream(path).close();
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  const int held = ::open(path.c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  platform::LinuxSessionMutex mutex;
  EXPECT_EQ(mutex.create("ZarVel2.exe"), platform::MutexResult::Failed);
  ::close(held);
}

// The day follows the machine's zone file, whatever the process's TZ says.
TEST(LinuxCalendar, TheDateIsTheZoneFilesLocalDate) {
  struct Case {
    const char* zone;
    int year, month, day, hour, minute;  // UTC
    platform::LocalDate local;
  };
  const auto utc = [](int year, int month, int day, int hour, int minute) {
    return platform::daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60;
  };
  for (const auto& c : {
           Case{"Etc/UTC", 2026, 12, 17, 23, 59, {2026, 12, 17}},
           Case{"Pacific/Kiritimati", 2026, 12, 17, 10, 30, {2026, 12, 18}},
           Case{"America/New_York", 2026, 1, 1, 4, 30, {2025, 12, 31}},  // EST, -5
           Case{"America/New_York", 2026, 1, 1, 5, 30, {2026, 1, 1}},
           Case{"America/New_York", 2026, 7, 1, 3, 30, {2026, 6, 30}},  // EDT, -4
           Case{"America/New_York", 2026, 7, 1, 4, 30, {2026, 7, 1}},
           Case{"Europe/Berlin", 2040, 7, 1, 22, 30, {2040, 7, 2}},  // past the listed changes: its rule
           Case{"Europe/Berlin", 2040, 1, 1, 22, 30, {2040, 1, 1}},
           Case{"Europe/Berlin", 2040, 3, 25, 0, 30, {2040, 3, 25}},    // the last Sunday of March, 02:00
           Case{"Australia/Sydney", 2040, 1, 1, 13, 30, {2040, 1, 2}},  // southern summer, +11
           Case{"Australia/Sydney", 2040, 7, 1, 13, 30, {2040, 7, 1}},  // +10
           Case{"Asia/Kolkata", 2026, 12, 17, 18, 45, {2026, 12, 18}},  // +5:30
       }) {
    const std::string file = std::string("/usr/share/zoneinfo/") + c.zone;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no zone files (tzdata)";
    std::ostringstream log;
    const platform::LinuxCalendar calendar(file, log);
    const platform::LocalDate date = calendar.dateAt(utc(c.year, c.month, c.day, c.hour, c.minute));
    EXPECT_EQ(std::vector<int>({date.year, date.month, date.day}),
              std::vector<int>({c.local.year, c.local.month, c.local.day}))
        << c.zone << " at " << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute
        << " UTC";
    EXPECT_TRUE(log.str().empty());
  }
}

// The guard's day ends at the zone's own midnight, daylight saving and half hours included.
TEST(LinuxCalendar, TheDayEndsAtTheZonesMidnight) {
  struct Case {
    const char* zone;
    platform::LocalDate date;
    int endYear, endMonth, endDay, endHour, endMinute;  // UTC
  };
  for (const auto& c : {
           Case{"America/New_York", {2026, 3, 8}, 2026, 3, 9, 4, 0},    // 23 hours, into EDT
           Case{"America/New_York", {2026, 11, 1}, 2026, 11, 2, 5, 0},  // 25 hours, into EST
           Case{"Pacific/Kiritimati", {2026, 12, 15}, 2026, 12, 15, 10, 0},
           Case{"Australia/Lord_Howe", {2026, 12, 15}, 2026, 12, 15, 13, 0},  // +11 in its summer
           Case{"Asia/Kolkata", {2026, 12, 15}, 2026, 12, 15, 18, 30},
       }) {
    const std::string file = std::string("/usr/share/zoneinfo/") + c.zone;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no zone files (tzdata)";
    std::ostringstream log;
    const platform::LinuxCalendar calendar(file, log);
    const std::int64_t end = platform::daysFromCivil(c.endYear, c.endMonth, c.endDay) * 86400 +
                             c.endHour * 3600 + c.endMinute * 60;
    EXPECT_EQ(guard::DayEnd::of(calendar, c.date), end) << c.zone;
  }
}

TEST(LinuxCalendar, TheProcesssTimeZoneIsIgnoredAndAMissingZoneFileIsUtc) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "KEL-24", 1);  // a day ahead of UTC, always
  ::tzset();
  std::ostringstream log;
  const platform::LinuxCalendar missing("/nonexistent/localtime", log);
  const std::time_t now = std::time(nullptr);
  std::tm utcNow{};
  ::gmtime_r(&now, &utcNow);
  for (int i = 0; i < 2; ++i) {
    const platform::LocalDate date = missing.today();
    EXPECT_EQ(std::vector<int>({date.year, date.month, date.day}),
              std::vector<int>({utcNow.tm_year + 1900, utcNow.tm_mon + 1, utcNow.tm_mday}));
  }
  EXPECT_EQ(log.str(), "Kelvara: cannot read the time zone /nonexistent/localtime; the day is taken in UTC\n")
      << "said once";
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(ZoneFile, WhatIsNoZoneFileIsRefused) {
  for (const std::string& bytes :
       {std::string(), std::string("TZif"), std::string("family photos") + std::string(60, 'x'),
        std::string("TZif2") + std::string(39, '\0')})
    EXPECT_FALSE(platform::ZoneFile::parse(bytes).has_value());
  EXPECT_FALSE(platform::posixRuleOffset("no rule", 0).has_value());
  EXPECT_EQ(platform::posixRuleOffset("<+0530>-5:30", 0), 19800);
}

TEST(LinuxFileSystem, KindsSeenWithoutFollowingAndMovesThatReplaceNothing) {
  TempDir dir;
  platform::LinuxFileSystem files;
  const std::string empty = dir.path() + "/empty.sdb";
  const std::string full = dir.path() + "/full.sdb";
  std::ofstream(empty).close();
  std::ofstream(full) << "content";
  std::filesystem::create_symlink(full, dir.path() + "/link");
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  EXPECT_EQ(files.kindOf(dir.path() + "/missing"), platform::FileKind::Missing);
  EXPECT_EQ(files.kindOf(empty), platform::FileKind::Empty);
  EXPECT_EQ(files.kindOf(full), platform::FileKind::Regular);
  for (const char* other : {"/link", "/fifo", ""})
    EXPECT_EQ(files.kindOf(dir.path() + other), platform::FileKind::Other) << other;

  EXPECT_FALSE(files.moveWithoutReplacing(empty, full)) << "a name that is taken stays as it is";
  EXPECT_EQ(files.kindOf(full), platform::FileKind::Regular);
  EXPECT_FALSE(files.moveWithoutReplacing(empty, dir.path() + "/link")) << "a link is a name taken";
  EXPECT_TRUE(files.moveWithoutReplacing(full, dir.path() + "/moved.sdb"));
  EXPECT_EQ(files.kindOf(full), platform::FileKind::Missing);
  EXPECT_EQ(files.kindOf(dir.path() + "/moved.sdb"), platform::FileKind::Regular);
}

TEST(LinuxElapsedClock, MovesOnWithTime) {
  const platform::LinuxElapsedClock clock;
  const auto before = clock.milliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const auto after = clock.milliseconds();
  EXPECT_GE(after - before, 100);
  EXPECT_LT(after - before, 5000);
}

bool waitFor(const std::string& path) {
  for (int i = 0; i < 100; ++i) {
    if (std::filesystem::exists(path) && std::filesystem::file_size(path) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(LinuxCommandLauncher, StartsTheProgramDetachedWithItsArguments) {
  TempDir dir;
  const std::string out = dir.path() + "/out";
  platform::LinuxCommandLauncher launcher;
  launcher.startHidden({"/bin/sh", "-c", "printf '%s|' \"$0\" \"$1\" > \"$2\"", "a b", "*", out});
  ASSERT_TRUE(waitFor(out));
  std::ifstream file(out);
  std::string content((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(content, "a b|*|") << "no shell between us and the program";
}

TEST(LinuxCommandLauncher, ARelativeProgramIsNeverLookedUp) {
  TempDir dir;
  platform::LinuxCommandLauncher launcher;
  launcher.startHidden({"sh", "-c", "touch " + dir.path() + "/ran"});
  launcher.startHidden({});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/ran"));
}

unsigned modeOf(const std::string& path) {
  struct stat file {};
  return ::lstat(path.c_str(), &file) == 0 ? file.st_mode & 07777 : 0;
}

TEST(LinuxFileSystem, SharingMakesOurFileWritableForAllAndFollowsNoLink) {
  TempDir dir;
  const std::string store = dir.path() + "/set.sdb";
  const std::string other = dir.path() + "/other";
  const std::string link = dir.path() + "/link";
  std::ofstream(store) << "x";
  std::ofstream(other) << "x";
  ::chmod(store.c_str(), 0600);
  ::chmod(other.c_str(), 0600);
  std::filesystem::create_symlink(other, link);
  std::filesystem::create_directory(dir.path() + "/folder");
  ::chmod((dir.path() + "/folder").c_str(), 0700);
  platform::LinuxFileSystem files;

  for (const auto& path : {store, link, dir.path() + "/folder", dir.path() + "/missing"})
    files.shareWithAllUsers(path);

  EXPECT_EQ(modeOf(store), 0666u);
  EXPECT_EQ(modeOf(other), 0600u) << "a link planted in a shared folder leads nowhere";
  EXPECT_EQ(modeOf(dir.path() + "/folder"), 0700u);
  if (::geteuid() == 0) {
    ::chown(other.c_str(), 65534, 65534);
    files.shareWithAllUsers(other);
    EXPECT_EQ(modeOf(other), 0600u) << "another user's file stays theirs";
  }
}

}  // namespace
}  // namespace kelvara::test
