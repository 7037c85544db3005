#include "app/AutostartEntry.h"
#include "platform/RunKeyError.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32RunKey.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakeProcesses.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvara::test {
namespace {

using platform::RunKeyError;
using platform::toUtf8;
using platform::toWide;

constexpr const wchar_t* kRunKeyPath = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The run key of one registry view, read and written around the class under test.
class RawRunKey {
 public:
  explicit RawRunKey(REGSAM view) {
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key_,
                      nullptr);
  }
  ~RawRunKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  RawRunKey(const RawRunKey&) = delete;
  RawRunKey& operator=(const RawRunKey&) = delete;

  std::optional<std::string> text(const std::string& name) const {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key_, toWide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                           &size) != ERROR_SUCCESS ||
        type != REG_SZ)
      return std::nullopt;
    return toUtf8(buffer);
  }
  void setNumber(const std::string& name, DWORD number) {
    ::RegSetValueExW(key_, toWide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                     sizeof number);
  }
  void remove(const std::string& name) { ::RegDeleteValueW(key_, toWide(name).c_str()); }

 private:
  HKEY key_ = nullptr;
};

// The machine has one run key: ctest runs tests in parallel processes, and those that use its
// values take turns.
class RunKeyTurn {
 public:
  RunKeyTurn() : mutex_(::CreateMutexW(nullptr, FALSE, L"Kelvara.RunKeyTests")) {
    if (mutex_ != nullptr) ::WaitForSingleObject(mutex_, INFINITE);
  }
  ~RunKeyTurn() {
    if (mutex_ == nullptr) return;
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
  RunKeyTurn(const RunKeyTurn&) = delete;
  RunKeyTurn& operator=(const RunKeyTurn&) = delete;

 private:
  HANDLE mutex_;
};

class Win32RunKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { key.open(); }
  void TearDown() override {
    key.close();
    for (const char* name : {kName, kOwnRunValue, kPreviousRunValue})
      view32.remove(name);
  }

  RunKeyTurn turn;

  static constexpr const char* kName = "KelvaraRunKeyTest";
  platform::Win32RunKey key;
  RawRunKey view32{KEY_WOW64_32KEY};
  RawRunKey view64{KEY_WOW64_64KEY};
};

TEST_F(Win32RunKeyTest, WritesTheThirtyTwoBitViewAndReadsItBack) {
  key.writeString(kName, "C:\\Kelvara\\Zarvel2.exe");
  EXPECT_EQ(key.readString(kName), "C:\\Kelvara\\Zarvel2.exe");
  EXPECT_EQ(view32.text(kName), "C:\\Kelvara\\Zarvel2.exe");
  EXPECT_EQ(view64.text(kName), std::nullopt) << "the 64-bit view got the value";
  key.writeString(kName, "C:\\other\\Zarvel2.exe");
  EXPECT_EQ(key.readString(kName), "C:\\other\\Zarvel2.exe");
}

TEST_F(Win32RunKeyTest, APathWithSpacesIsStoredQuotedAndReadsBackPlain) {
  struct Case {
    std::string path;
    std::string stored;
  };
  for (const Case& c :
       {Case{"C:\\Program Files\\Kelvara\\Zarvel2.exe", "\"C:\\Program Files\\Kelvara\\Zarvel2.exe\""},
        Case{"C:\\Kelvara\\Zarvel2.exe", "C:\\Kelvara\\Zarvel2.exe"},
        Case{"C:\\Kelvara\\家长\\Zarvel2.exe", "C:\\Kelvara\\家长\\Zarvel2.exe"},
        Case{"\"C:\\A B\\Zarvel2.exe\"", "\"C:\\A B\\Zarvel2.exe\""}}) {
    key.writeString(kName, c.path);
    EXPECT_EQ(view32.text(kName), c.stored);
    EXPECT_EQ(key.readString(kName), platform::Win32RunKey::unquoted(c.stored));
  }
}

TEST_F(Win32RunKeyTest, MissingReadsEmptyAndOtherTypesAreErrors) {
  EXPECT_EQ(key.readString(kName), "");
  view32.setNumber(kName, 7);
  try {
    key.readString(kName);
    FAIL() << "a number read as a string";
  } catch (const RunKeyError& error) {
    EXPECT_EQ(error.kind(), RunKeyError::Kind::InvalidDataType);
    EXPECT_STREQ(error.what(), "Invalid data type for 'KelvaraRunKeyTest'");
  }
}

TEST_F(Win32RunKeyTest, DeletingIsSilentAndAClosedKeyCannotBeWritten) {
  key.writeString(kName, "C:\\Kelvara\\Zarvel2.exe");
  key.deleteValue(kName);
  key.deleteValue(kName);
  EXPECT_EQ(view32.text(kName), std::nullopt);
  key.close();
  EXPECT_EQ(key.readString(kName), "");
  try {
    key.writeString(kName, "C:\\Kelvara\\Zarvel2.exe");
    FAIL() << "a closed key took a value";
  } catch (const RunKeyError& error) {
    EXPECT_EQ(error.kind(), RunKeyError::Kind::FailedToSetData);
    EXPECT_STREQ(error.what(), "Failed to set data for 'KelvaraRunKeyTest'");
  }
}

// The run key with its writes counted.
class CountingRunKey : public platform::Win32RunKey {
 public:
  void writeString(const std::string& name, const std::string& value) override {
    ++writes;
    Win32RunKey::writeString(name, value);
  }
  int writes = 0;
};

TEST_F(Win32RunKeyTest, TheAutostartStepRecognisesItsOwnQuotedValue) {
  const std::string own = "C:\\Program Files\\Kelvara\\Zarvel2.exe";
  FakeProcesses processes(own, '\\');
  FakeFileSystem files;
  CountingRunKey counting;
  AutostartEntry autostart(counting, processes, files, "Zarvel2.exe");
  view32.setNumber(kOwnRunValue, 1);  // unreadable: replaced
  autostart.Act_registrykey();
  EXPECT_EQ(view32.text(kOwnRunValue), '"' + own + '"');
  autostart.Act_registrykey();
  EXPECT_EQ(counting.writes, 1) << "an unchanged own value was written again";
}

}  // namespace
}  // namespace kelvara::test
