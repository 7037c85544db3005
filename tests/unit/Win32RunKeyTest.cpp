#include "app/AutostartEntry.h"
#include "platform/RunKeyError.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32RunKey.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakeProcesses.h"

#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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
  void setText(const std::string& name, const std::string& text) {
    const std::wstring wide = toWide(text);
    ::RegSetValueExW(key_, toWide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                     static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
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

// While it lives, the rights of the 32-bit view's run key deny everyone the right to write it, as
// they deny a standard user and an administrator under UAC. The key's own rights come back after,
// also when a run that was killed left the denial behind.
class WriteDeniedRunKey {
 public:
  WriteDeniedRunKey() {
    ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKeyPath, 0, READ_CONTROL | WRITE_DAC | KEY_WOW64_32KEY, &key_);
    own_ = withoutDenial(rights());
    const std::size_t firstEntry = own_.find(L'(');
    set(own_.substr(0, firstEntry) + kDenial +
        (firstEntry == std::wstring::npos ? L"" : own_.substr(firstEntry)));
  }
  ~WriteDeniedRunKey() {
    set(own_);
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  WriteDeniedRunKey(const WriteDeniedRunKey&) = delete;
  WriteDeniedRunKey& operator=(const WriteDeniedRunKey&) = delete;

  bool denied() const { return rights().find(L"(D;") != std::wstring::npos; }

 private:
  // KEY_SET_VALUE | KEY_CREATE_SUB_KEY, to everyone.
  static constexpr const wchar_t* kDenial = L"(D;;0x6;;;WD)";

  std::wstring rights() const {
    DWORD size = 0;
    ::RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, nullptr, &size);
    std::string descriptor(size, '\0');
    if (::RegGetKeySecurity(key_, DACL_SECURITY_INFORMATION, descriptor.data(), &size) != ERROR_SUCCESS)
      return {};
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &text, nullptr))
      return {};
    std::wstring result(text);
    ::LocalFree(text);
    return result;
  }
  // The access-control list without the entries that deny everyone something.
  static std::wstring withoutDenial(std::wstring rights) {
    for (std::size_t start = rights.find(L"(D;"); start != std::wstring::npos;
         start = rights.find(L"(D;", start)) {
      const std::size_t end = rights.find(L')', start);
      if (end == std::wstring::npos) break;
      if (rights.compare(end - 3, 3, L";WD") == 0)
        rights.erase(start, end + 1 - start);
      else
        start = end;
    }
    return rights;
  }
  void set(const std::wstring& rights) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (rights.empty() || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                              rights.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
      return;
    ::RegSetKeySecurity(key_, DACL_SECURITY_INFORMATION, descriptor);
    ::LocalFree(descriptor);
  }

  HKEY key_ = nullptr;
  std::wstring own_;
};

class Win32RunKeyTest : public ::testing::Test {
 protected:
  void SetUp() override { key.open(); }
  void TearDown() override {
    key.close();
    for (const char* name : {kName, kOwnRunValue, kPreviousRunValue})
      view32.remove(name);
  }

  // Writing kName fails with the registry layer's error.
  void expectWriteRefused(const char* otherwise) {
    try {
      key.writeString(kName, "C:\\other\\Zarvel2.exe");
      ADD_FAILURE() << otherwise;
    } catch (const RunKeyError& error) {
      EXPECT_EQ(error.kind(), RunKeyError::Kind::FailedToSetData);
      EXPECT_STREQ(error.what(), "Failed to set data for 'KelvaraRunKeyTest'");
    }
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
  expectWriteRefused("a closed key took a value");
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

TEST_F(Win32RunKeyTest, AKeyThatDeniesWritingIsStillReadAndKeepsItsValues) {
  view32.setText(kName, "C:\\Kelvara\\Zarvel2.exe");
  const WriteDeniedRunKey denied;
  ASSERT_TRUE(denied.denied());
  key.open();
  EXPECT_EQ(key.readString(kName), "C:\\Kelvara\\Zarvel2.exe");
  expectWriteRefused("a key that denies writing took a value");
  key.deleteValue(kName);
  key.deleteValue("KelvaraRunKeyTestMissing");
  EXPECT_EQ(view32.text(kName), "C:\\Kelvara\\Zarvel2.exe");
  EXPECT_EQ(key.readString(kName), "C:\\Kelvara\\Zarvel2.exe") << "the key is still open for reading";
}

// As a standard user starts the program: the step reads the key and writes only what differs.
TEST_F(Win32RunKeyTest, TheAutostartStepOnAKeyThatDeniesWriting) {
  const std::string own = "C:\\Program Files (x86)\\Kelvara\\Zarvel2.exe";
  struct Case {
    const char* what;
    std::optional<std::string> stored;
    bool refused;
  };
  for (const Case& c : {Case{"the own value is right", '"' + own + '"', false},
                        Case{"the own value names another path", std::string("C:\\old\\Zarvel2.exe"), true},
                        Case{"there is no own value", std::nullopt, true}}) {
    view32.remove(kOwnRunValue);
    if (c.stored) view32.setText(kOwnRunValue, *c.stored);
    view32.setText(kPreviousRunValue, "C:\\Zarvel\\Zarvel.exe");
    FakeProcesses processes(own, '\\');
    FakeFileSystem files;
    CountingRunKey counting;
    AutostartEntry autostart(counting, processes, files, "Zarvel2.exe");
    const WriteDeniedRunKey denied;
    ASSERT_TRUE(denied.denied());
    if (c.refused) {
      try {
        autostart.Act_registrykey();
        ADD_FAILURE() << c.what << ": no error";
      } catch (const RunKeyError& error) {
        EXPECT_STREQ(error.what(), "Failed to set data for 'Zarvel2'") << c.what;
      }
    } else {
      EXPECT_NO_THROW(autostart.Act_registrykey()) << c.what;
    }
    EXPECT_EQ(counting.writes, c.refused ? 1 : 0) << c.what;
    EXPECT_EQ(view32.text(kOwnRunValue), c.stored) << c.what;
    EXPECT_EQ(processes.terminated, std::vector<std::string>{"Zarvel.exe"})
        << c.what << ": the previous value was read";
    EXPECT_EQ(view32.text(kPreviousRunValue), "C:\\Zarvel\\Zarvel.exe") << c.what;
  }
}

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
