/*
 * Checks that ending processes by image name reaches the other processes of that name but spares
 * the caller. Two helper programs are copied into separate folders under names that differ only in
 * case: a probe that waits, started twice, and a program that ends processes by name. Exit codes
 * then tell which of them were ended and which finished by itself.
 */
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Processes.h"
#include "tests/support/TempDir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvara::test {
namespace {

using platform::toUtf8;
using platform::toWide;

std::string ownFolder() {
  const std::string path = platform::Win32Processes().ownExecutablePath();
  return path.substr(0, path.rfind('\\'));
}

// A started program; ended at the end if it still runs.
class Started {
 public:
  explicit Started(const std::string& commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring line = toWide(commandLine);
    // The process handle stays open for the wait and the exit code, while the thread handle is
    // closed at once.
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &info_))
      ::CloseHandle(info_.hThread);
  }
  ~Started() {
    if (info_.hProcess == nullptr) return;
    ::TerminateProcess(info_.hProcess, 99);
    ::CloseHandle(info_.hProcess);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Tells whether the start succeeded; it stays true after the program has ended, because the
  // handle is still held.
  bool running() const { return info_.hProcess != nullptr; }
  // The exit code, or -1 while it still runs after the wait.
  long exitCodeWithin(DWORD milliseconds) const {
    if (::WaitForSingleObject(info_.hProcess, milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    ::GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
  }

 private:
  PROCESS_INFORMATION info_{};
};

TEST(Win32Processes, TheOwnPathIsThisExecutableWithBackslashes) {
  const platform::Win32Processes processes;
  const std::string path = processes.ownExecutablePath();
  EXPECT_EQ(processes.pathSeparator(), '\\');
  EXPECT_TRUE(path.ends_with("\\kelvara_unit_tests.exe")) << path;
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(toWide(path)))) << path;
}

TEST(Win32Processes, EndsEveryProcessOfTheNameInAnyCaseButItself) {
  TempDir victimFolder;
  TempDir callerFolder;
  // The same image name in another case: a program that waits, and the program that ends them.
  const std::string victim = victimFolder.path() + "\\kelvtest.exe";
  const std::string caller = callerFolder.path() + "\\KelvTest.exe";
  std::filesystem::copy_file(std::filesystem::path(toWide(ownFolder() + "\\kelvara_launch_probe.exe")),
                             std::filesystem::path(toWide(victim)));
  std::filesystem::copy_file(
      std::filesystem::path(toWide(ownFolder() + "\\kelvara_terminate_by_image_name.exe")),
      std::filesystem::path(toWide(caller)));
  const std::string report = victimFolder.path() + "\\report";
  ::SetEnvironmentVariableW(L"KELVARA_PROBE_REPORT", toWide(report).c_str());
  // The environment is copied at the start, so the variable is needed only around these two lines.
  // The quotes keep a path with blanks whole.
  Started waiting('"' + victim + '"');
  Started other('"' + victim + '"');
  ::SetEnvironmentVariableW(L"KELVARA_PROBE_REPORT", nullptr);
  ASSERT_TRUE(waiting.running() && other.running());
  // Shows that the probes don't end by themselves, or the exit codes below would prove nothing.
  EXPECT_EQ(waiting.exitCodeWithin(300), -1) << "the probe did not wait";

  // The name is given in a third spelling, so it matches neither file unless case is ignored.
  Started ending('"' + caller + "\" KELVTEST.EXE");
  ASSERT_TRUE(ending.running());
  EXPECT_EQ(ending.exitCodeWithin(15000), 0) << "the caller ended itself";
  // 1 comes from being ended by the caller; Started's own clean-up would give 99.
  EXPECT_EQ(waiting.exitCodeWithin(5000), 1);
  EXPECT_EQ(other.exitCodeWithin(5000), 1);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(toWide(report)))) << "a probe ran to its end";
}

}  // namespace
}  // namespace kelvara::test
