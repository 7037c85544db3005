#include "app/AutostartEntry.h"
#include "platform/RunKeyError.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/FakeRunKey.h"
#include "tests/support/FormFixture.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvara::test {
namespace {

using Values = std::map<std::string, std::string>;

struct RetireCase {
  const char* name;
  Values before;
  std::vector<std::string> terminated;
  std::vector<std::string> removed;
  char separator = '/';
  const char* ownFileName = "Zarvel2";
  const char* ownPath = "/usr/bin/Zarvel2";
};

class Retire : public ::testing::TestWithParam<RetireCase> {};

TEST_P(Retire, ThePreviousVersionMakesWayForThisOne) {
  const RetireCase& c = GetParam();
  FakeRunKey key;
  for (const auto& [name, text] : c.before)
    key.values[name] = {text};
  FakeProcesses processes(c.ownPath, c.separator);
  FakeFileSystem files;

  AutostartEntry(key, processes, files, c.ownFileName).Act_registrykey();

  EXPECT_EQ(processes.terminated, c.terminated);
  EXPECT_EQ(files.removed, c.removed);
  EXPECT_EQ(key.strings(), (Values{{"Zarvel2", c.ownPath}}));
  EXPECT_EQ(key.calls.front(), "open");
  EXPECT_EQ(key.calls.back(), "close");
}

INSTANTIATE_TEST_SUITE_P(
    Autostart, Retire,
    ::testing::Values(
        RetireCase{"NoPreviousValue", {}, {}, {}},
        RetireCase{"PreviousVersion", {{"Zarvel", "/opt/zarvel/Zarvel"}}, {"Zarvel"}, {"/opt/zarvel/Zarvel"}},
        RetireCase{
            "PreviousValueNamedAsThisVersion", {{"Zarvel", "/opt/old/Zarvel2"}}, {}, {"/opt/old/Zarvel2"}},
        RetireCase{"PreviousValueWithoutSeparator", {{"Zarvel", "Zarvel"}}, {"Zarvel"}, {"Zarvel"}},
        RetireCase{
            "NamesComparedExactly", {{"Zarvel", "/opt/old/zarvel2"}}, {"zarvel2"}, {"/opt/old/zarvel2"}},
        RetireCase{"PreviousValueEndingInSeparator", {{"Zarvel", "/opt/old/"}}, {""}, {"/opt/old/"}},
        RetireCase{"OnlyTheLastSeparatorCounts",
                   {{"Zarvel", "/opt/Zarvel2/Zarvel"}, {"Zarvel2", "/opt/Zarvel2/Zarvel"}},
                   {"Zarvel"},
                   {"/opt/Zarvel2/Zarvel"}},
        RetireCase{"WindowsPaths",
                   {{"Zarvel", "C:\\Program Files\\Zarvel\\Zarvel.exe"}},
                   {"Zarvel.exe"},
                   {"C:\\Program Files\\Zarvel\\Zarvel.exe"},
                   '\\',
                   "Zarvel2.exe",
                   "C:\\Kelvara\\Zarvel2.exe"},
        RetireCase{"WindowsPathOfThisVersion",
                   {{"Zarvel", "C:\\Tools\\Zarvel2.exe"}},
                   {},
                   {"C:\\Tools\\Zarvel2.exe"},
                   '\\',
                   "Zarvel2.exe",
                   "C:\\Kelvara\\Zarvel2.exe"},
        RetireCase{"ASlashIsNoWindowsSeparator",
                   {{"Zarvel", "C:/Tools/Zarvel.exe"}},
                   {"C:/Tools/Zarvel.exe"},
                   {"C:/Tools/Zarvel.exe"},
                   '\\',
                   "Zarvel2.exe",
                   "C:\\Kelvara\\Zarvel2.exe"}),
    [](const auto& test) { return std::string(test.param.name); });

struct OwnValueCase {
  const char* name;
  std::optional<FakeRunKey::Value> before;
  bool written;
};

class OwnValue : public ::testing::TestWithParam<OwnValueCase> {};

TEST_P(OwnValue, IsWrittenOnlyWhenItDiffersFromTheRunningPath) {
  const OwnValueCase& c = GetParam();
  FakeRunKey key;
  if (c.before) key.values["Zarvel2"] = *c.before;
  key.values["Zarvel"] = {"/opt/zarvel/Zarvel"};
  FakeProcesses processes("/usr/bin/Zarvel2");
  FakeFileSystem files;

  AutostartEntry(key, processes, files, "Zarvel2").Act_registrykey();

  std::vector<std::string> calls{"open", "read Zarvel", "read Zarvel2"};
  if (c.written) calls.push_back("write Zarvel2=/usr/bin/Zarvel2");
  calls.insert(calls.end(), {"delete Zarvel", "close"});
  EXPECT_EQ(key.calls, calls);
  EXPECT_EQ(key.strings(), (Values{{"Zarvel2", "/usr/bin/Zarvel2"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Autostart, OwnValue,
    ::testing::Values(OwnValueCase{"Missing", std::nullopt, true},
                      OwnValueCase{"SamePath", FakeRunKey::Value{"/usr/bin/Zarvel2"}, false},
                      OwnValueCase{"OtherPath", FakeRunKey::Value{"/usr/local/bin/Zarvel2"}, true},
                      OwnValueCase{"DiffersInCase", FakeRunKey::Value{"/usr/bin/zarvel2"}, true},
                      OwnValueCase{"NotAString", FakeRunKey::Value{"", false}, true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Autostart, TheValueFollowsTheExecutableWhenItMoves) {
  FakeRunKey key;
  FakeProcesses processes("/usr/bin/Zarvel2");
  FakeFileSystem files;
  AutostartEntry entry(key, processes, files, "Zarvel2");
  entry.Act_registrykey();
  processes.ownPath = "/opt/kelvara/bin/Zarvel2";
  entry.Act_registrykey();
  EXPECT_EQ(key.strings(), (Values{{"Zarvel2", "/opt/kelvara/bin/Zarvel2"}}));
  key.calls.clear();
  entry.Act_registrykey();
  EXPECT_EQ(key.calls,
            (std::vector<std::string>{"open", "read Zarvel", "read Zarvel2", "delete Zarvel", "close"}));
  EXPECT_TRUE(processes.terminated.empty());
}

struct ErrorCase {
  const char* name;
  FakeRunKey::Value previous;
  bool writable;
  platform::RunKeyError::Kind kind;
  const char* message;
  std::vector<std::string> calls;
  std::vector<std::string> terminated;
};

class StepError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(StepError, EndsTheStepWithTheKeyClosed) {
  const ErrorCase& c = GetParam();
  FakeRunKey key;
  key.values["Zarvel"] = c.previous;
  key.writable = c.writable;
  FakeProcesses processes;
  FakeFileSystem files;
  try {
    AutostartEntry(key, processes, files, "Zarvel2").Act_registrykey();
    FAIL() << "no error";
  } catch (const platform::RunKeyError& error) {
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_STREQ(error.what(), c.message);
  }
  EXPECT_EQ(key.calls, c.calls);
  EXPECT_EQ(processes.terminated, c.terminated);
  EXPECT_EQ(files.removed.size(), c.terminated.size());
  EXPECT_EQ(key.values.count("Zarvel"), 1u) << "the previous value stays";
}

INSTANTIATE_TEST_SUITE_P(Autostart, StepError,
                         ::testing::Values(ErrorCase{"PreviousValueNotAString",
                                                     {"", false},
                                                     true,
                                                     platform::RunKeyError::Kind::InvalidDataType,
                                                     "Invalid data type for 'Zarvel'",
                                                     {"open", "read Zarvel", "close"},
                                                     {}},
                                           ErrorCase{"WriteFailsAfterTheRetirement",
                                                     {"/opt/zarvel/Zarvel"},
                                                     false,
                                                     platform::RunKeyError::Kind::FailedToSetData,
                                                     "Failed to set data for 'Zarvel2'",
                                                     {"open", "read Zarvel", "read Zarvel2",
                                                      "write Zarvel2=/usr/bin/Zarvel2", "close"},
                                                     {"Zarvel"}}),
                         [](const auto& test) { return std::string(test.param.name); });

// The step inside the start-up sequence.

TEST(AutostartAtStartUp, RunsBetweenPreparingTheStoreAndLoadingIt) {
  FormFixture f;
  f.runKey.values["Zarvel"] = {"", false};
  EXPECT_THROW(f.form->FormCreate(), platform::RunKeyError);
  EXPECT_TRUE(std::filesystem::exists(f.storePath())) << "the store was prepared first";
  EXPECT_EQ(f.form->store().loaded().Settime, "") << "and not loaded yet";
  EXPECT_FALSE(f.view->timer1.enabled());
}

TEST(AutostartAtStartUp, AFirstStartRegistersTheRunningExecutable) {
  FormFixture f;
  f.processes.ownPath = "/usr/bin/Zarvel2";
  f.form->FormCreate();
  EXPECT_EQ(f.runKey.strings(), (Values{{"Zarvel2", "/usr/bin/Zarvel2"}}));
  EXPECT_TRUE(f.view->messages.shown.empty());
}

TEST(AutostartAtStartUp, AUserWhoMayNotWriteTheListIsToldAndStillCountedDown) {
  FormFixture f;
  f.runKey.writable = false;
  bool countingWhileShown = false;
  f.view->messages.whileOpen = [&] { countingWhileShown = f.view->timer1.enabled(); };

  f.form->FormCreate();

  ASSERT_EQ(f.view->messages.shown.size(), 1u);
  EXPECT_EQ(f.view->messages.shown[0].text, "Failed to set data for 'Zarvel2'");
  EXPECT_EQ(f.view->messages.shown[0].kind, ui::MessageKind::Error);
  EXPECT_NE(f.errors.str().find("Failed to set data for 'Zarvel2'"), std::string::npos)
      << "on standard error";
  EXPECT_TRUE(countingWhileShown) << "the countdown runs while the message waits for an answer";
  EXPECT_TRUE(f.view->timer1.enabled());
  EXPECT_EQ(f.view->textTime.text(), "120:00");
  f.view->timer1.fire();
  EXPECT_EQ(f.storeFile().row()[4], "119:59");
}

TEST(AutostartAtStartUp, AnEntryAlreadyRightNeedsNoWriteAndShowsNothing) {
  FormFixture f;
  f.runKey.writable = false;
  f.runKey.values["Zarvel2"] = {f.processes.ownPath};
  f.form->FormCreate();
  EXPECT_TRUE(f.view->messages.shown.empty());
  EXPECT_TRUE(f.view->timer1.enabled());
}

}  // namespace
}  // namespace kelvara::test
