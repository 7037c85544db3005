#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxSessionMutex.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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
