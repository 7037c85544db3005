#include "BuildSettings.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32CommandLauncher.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32KnownFolders.h"
#include "platform/win32/Win32SessionMutex.h"
#include "platform/win32/Win32Shell.h"
#include "tests/support/TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace kelvara::test {
namespace {

using platform::toUtf8;
using platform::toWide;

DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(toWide(path).c_str());
}

TEST(Win32SessionMutex, OneHolderPerSessionAtATime) {
  using platform::MutexResult;
  // Not the program's own name: a copy of the program may run beside the tests.
  const std::string name = "ZarVel2.exe-test-" + std::to_string(::GetCurrentProcessId());
  auto first = std::make_unique<platform::Win32SessionMutex>();
  EXPECT_EQ(first->create(name), MutexResult::Created);
  platform::Win32SessionMutex second;
  EXPECT_EQ(second.create(name), MutexResult::AlreadyExists);
  first.reset();  // the first copy ended; the refused one kept no handle
  EXPECT_EQ(second.create(name), MutexResult::Created);
}

TEST(Win32SessionMutex, AnUnusableNameLosesOnlyTheGuard) {
  platform::Win32SessionMutex mutex;
  EXPECT_EQ(mutex.create("NoSuchNamespace\\ZarVel2.exe"), platform::MutexResult::Failed);
}

class Win32FileSystemTest : public ::testing::Test {
 protected:
  TempDir dir;
  platform::Win32FileSystem files;
};

TEST_F(Win32FileSystemTest, CreatesMissingParentsUnderUtf8Names) {
  const std::string folder = dir.path() + "/appdata/Quillmar 数据/";
  EXPECT_FALSE(files.exists(folder));
  files.createDirectories(folder);
  EXPECT_TRUE(files.exists(folder));
  // The system sees the decoded name, not the UTF-8 bytes read as ANSI.
  const std::wstring wide = toWide(dir.path()) + L"\\appdata\\Quillmar \u6570\u636e";
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Win32FileSystemTest, HidingLeavesTheHiddenFlagAlone) {
  const std::string folder = dir.path() + "/Quillmar";
  files.createDirectories(folder);
  ASSERT_TRUE(::SetFileAttributesW(toWide(folder).c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM));
  files.setHidden(folder + "/");  // as the store names its folder
  EXPECT_EQ(attributesOf(folder) & ~FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  files.setHidden(folder + "/");
  EXPECT_EQ(attributesOf(folder) & ~FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(Win32FileSystemTest, RemovesFilesAndSaysWhenThereWasNone) {
  const std::string file = dir.path() + "/Zarvel 旧.exe";
  std::ofstream(std::filesystem::path(toWide(file))) << "old";
  ASSERT_TRUE(files.exists(file));
  EXPECT_TRUE(files.removeFile(file));
  EXPECT_FALSE(files.exists(file));
  EXPECT_FALSE(files.removeFile(file));
  files.createDirectories(dir.path() + "/folder");
  EXPECT_FALSE(files.removeFile(dir.path() + "/folder")) << "folders are not files";
}

TEST(Win32KnownFolders, TheCommonAppDataFolderExistsWithoutATrailingSeparator) {
  const std::string folder = platform::Win32KnownFolders().commonAppData();
  ASSERT_GE(folder.size(), 3u);
  EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
  EXPECT_NE(folder.back(), '\\');
  EXPECT_NE(folder.back(), '/');
  const DWORD attributes = attributesOf(folder);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Win32Calendar, TodayIsTheLocalDate) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_s(&local, &now);
    const auto today = platform::Win32Calendar().today();
    if (std::time(nullptr) / 86400 != now / 86400) continue;  // midnight passed in between
    EXPECT_EQ(today.year, local.tm_year + 1900);
    EXPECT_EQ(today.month, local.tm_mon + 1);
    EXPECT_EQ(today.day, local.tm_mday);
    return;
  }
}

std::string ownFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return toUtf8(folder.substr(0, folder.find_last_of(L'\\')));
}

std::string readFile(const std::string& path) {
  std::ifstream file(std::filesystem::path(toWide(path)), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void copyFile(const std::string& from, const std::string& to) {
  ASSERT_TRUE(::CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE)) << from << " -> " << to;
}

// The probe reports how it was started once the test lets it go on.
class Win32LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { ::SetEnvironmentVariableW(L"KELVARA_PROBE_REPORT", toWide(report).c_str()); }
  void TearDown() override { ::SetEnvironmentVariableW(L"KELVARA_PROBE_REPORT", nullptr); }

  bool reported() const { return ::GetFileAttributesW(toWide(report).c_str()) != INVALID_FILE_ATTRIBUTES; }

  // Lets a waiting probe go on and returns its report; empty when none came within the time.
  std::string release(std::chrono::milliseconds patience = std::chrono::seconds(15)) {
    std::ofstream(std::filesystem::path(toWide(report + ".go"))) << "go";
    for (auto waited = std::chrono::milliseconds(0); waited < patience;
         waited += std::chrono::milliseconds(20)) {
      if (reported()) return readFile(report);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  TempDir dir;
  TempDir emptySystemFolder;
  const std::string probe = ownFolder() + "\\kelvara_launch_probe.exe";
  const std::string report = dir.path() + "\\report";
};

TEST_F(Win32LaunchTest, StartsTheProgramHiddenWithItsArgumentsIntactWithoutWaiting) {
  platform::Win32CommandLauncher launcher(emptySystemFolder.path());
  launcher.startHidden({probe, "/F", "with space", "quote\"inside", "trailing\\", "two\\\\\"quote", "",
                        "tab\there", "C:\\Program Files\\", "数据"});
  EXPECT_FALSE(reported()) << "the launcher returned only after the program ended";
  EXPECT_EQ(release(),
            "show=0\ngo=seen\n"
            "arg=/F\narg=with space\narg=quote\"inside\narg=trailing\\\narg=two\\\\\"quote\narg=\n"
            "arg=tab\there\narg=C:\\Program Files\\\narg=数据\n");
}

TEST_F(Win32LaunchTest, ABareNameIsTakenFromTheSystemFolder) {
  TempDir systemFolder;
  copyFile(probe, systemFolder.path() + "\\probe.exe");
  platform::Win32CommandLauncher launcher(systemFolder.path());
  launcher.startHidden({"probe.exe", "-s", "-t", "0"});
  EXPECT_EQ(release(), "show=0\ngo=seen\narg=-s\narg=-t\narg=0\n");
}

TEST_F(Win32LaunchTest, NothingElseIsLookedUpInTheSearchPathOrTheCurrentFolder) {
  TempDir searchFolder;
  copyFile(probe, searchFolder.path() + "\\probe.exe");
  wchar_t oldFolder[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, oldFolder);
  std::wstring oldPath(32767, L'\0');
  oldPath.resize(::GetEnvironmentVariableW(L"PATH", oldPath.data(), static_cast<DWORD>(oldPath.size())));
  ::SetEnvironmentVariableW(L"PATH", (toWide(searchFolder.path()) + L";" + oldPath).c_str());
  ASSERT_TRUE(::SetCurrentDirectoryW(toWide(searchFolder.path()).c_str()));

  platform::Win32CommandLauncher launcher(emptySystemFolder.path());
  const std::string folder = searchFolder.path();
  for (const std::string& program :
       {std::string("probe.exe"), std::string("probe"), std::string(".\\probe.exe"),
        std::string("sub\\..\\probe.exe"), folder.substr(0, 2) + "probe.exe",
        folder.substr(2) + "\\probe.exe", std::string("\"") + folder + "\\probe.exe\"", std::string()}) {
    launcher.startHidden({program, "ran"});
    EXPECT_NE(launcher.programPath(program).rfind(toWide(folder), 0), 0u) << program;
  }
  launcher.startHidden({});
  const std::string leftover = release(std::chrono::milliseconds(1500));

  ::SetCurrentDirectoryW(oldFolder);
  ::SetEnvironmentVariableW(L"PATH", oldPath.c_str());
  EXPECT_EQ(leftover, "");
}

TEST(Win32CommandLauncher, BareNamesResolveInTheRealSystemFolder) {
  const std::wstring path = platform::Win32CommandLauncher().programPath("cmd.exe");
  ASSERT_GT(path.size(), 17u);
  EXPECT_EQ(_wcsicmp(path.substr(path.size() - 17).c_str(), L"\\system32\\cmd.exe"), 0) << toUtf8(path);
  EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32LaunchTest, TheShellOpensADocumentHiddenWithoutParameters) {
  platform::Win32Shell shell;
  shell.openDocument(probe);
  EXPECT_EQ(release(), "show=0\ngo=seen\n");
}

TEST(Win32DevelopmentBuild, TheSystemCommandsAreRecordersThatRecord) {
  TempDir dir;
  const std::string log = dir.path() + "\\calls.log";
  ::SetEnvironmentVariableW(L"KELVARA_RECORDER_LOG", toWide(log).c_str());
  const auto commands = {&build::kPowerOffCommand, &build::kWakeScreenCommand};
  // Checked before anything starts: a test must never start shutdown.exe, not even under Wine.
  for (const auto* command : commands) {
    ASSERT_EQ(command->size(), 1u);
    ASSERT_NE(command->front().find("\\recorder\\"), std::string::npos) << command->front();
  }
  platform::Win32CommandLauncher launcher;
  for (const auto* command : commands)
    launcher.startHidden(*command);
  std::set<std::string> calls;
  for (int i = 0; i < 500 && calls.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::istringstream lines(readFile(log));
    calls.clear();
    for (std::string line; std::getline(lines, line);)
      calls.insert(line.substr(line.find(' ') + 1));  // without the time
  }
  ::SetEnvironmentVariableW(L"KELVARA_RECORDER_LOG", nullptr);
  EXPECT_EQ(calls, (std::set<std::string>{"poweroff ", "wake-screen "}));
}

}  // namespace
}  // namespace kelvara::test
