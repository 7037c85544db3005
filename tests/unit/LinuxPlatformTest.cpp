#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxSessionMutex.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kelvara::test
