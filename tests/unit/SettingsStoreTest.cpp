/*
 * Runs the settings store through a whole form and checks the encrypted file, the view and the
 * fixture's fakes. Each test builds a FormFixture and calls FormCreate, which makes or opens the
 * store. A restart is recreate() followed by a second FormCreate, and one second of counting is
 * timer1.fire(). The file is read, altered or spoiled through storeFile(), or overwritten as raw
 * bytes, so expectations rest on what is on disk as well as on what the form remembers. Tests that
 * replace the file's bytes close the form's store first.
 */
#include "budget/ConversionError.h"
#include "budget/PasswordHash.h"
#include "tests/support/FormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace kelvara::test {
namespace {

TEST(SettingsStore, AFirstStartCreatesTheStoreWithItsDefaults) {
  FormFixture f;
  f.form->FormCreate();

  // The row's indexes follow the column order checked below: 0 is ID, 1 Today, 2 Code, 3 Settime
  // (the budget) and 4 Resttime (what remains of it).
  const auto row = f.storeFile().row();
  EXPECT_EQ(row[0], "1");
  EXPECT_EQ(row[1], "2026-12-15");
  EXPECT_EQ(row[3], "120:00");
  EXPECT_EQ(row[4], "120:00");
  EXPECT_EQ(row[2].find("580917"), std::string::npos) << "the password is never stored";
  // Code is checked through verify and not against a fixed text, so the test does not depend on
  // the form of the hash.
  EXPECT_TRUE(PasswordHash(f.crypto).verify("580917", row[2]));
  EXPECT_EQ(f.view->textTime.text(), "120:00");
  // The edit field holds whole minutes without padding or seconds, while the display keeps the
  // stored form: "120" beside "120:00".
  EXPECT_EQ(f.view->editTime.text(), "120");
  EXPECT_TRUE(f.view->timer1.enabled());
  EXPECT_EQ(f.storeFile().columns(), (std::vector<std::vector<std::string>>{{"ID", "integer"},
                                                                            {"Today", "string(10)"},
                                                                            {"Code", "text"},
                                                                            {"Settime", "string(6)"},
                                                                            {"Resttime", "string(6)"}}));
  EXPECT_EQ(f.form->store().storePath(), f.folders.folder + "/Quillmar/set.sdb");
}

TEST(SettingsStore, TheDataFolderIsHiddenOnEveryStart) {
  FormFixture f;
  f.form->FormCreate();
  EXPECT_EQ(f.files.created, std::vector<std::string>{f.folders.folder + "/Quillmar/"});
  // Clears what the fake recorded in the first start, so that the checks below see the second
  // start alone.
  f.files = {};
  f.recreate();
  f.form->FormCreate();
  EXPECT_TRUE(f.files.created.empty()) << "an existing folder is not created again";
  EXPECT_EQ(f.files.hidden.count(f.folders.folder + "/Quillmar/"), 1u);
}

TEST(SettingsStore, TheStoreIsSharedWithEveryUserOnEveryStart) {
  FormFixture f;
  f.form->FormCreate();
  // SQLite keeps its rollback journal beside the database, so another user who is to write the
  // store needs access to both files.
  const std::set<std::string> shared{f.storePath(), f.storePath() + "-journal"};
  EXPECT_EQ(f.files.shared, shared);
  f.files = {};
  f.recreate();
  f.form->FormCreate();
  EXPECT_EQ(f.files.shared, shared) << "also when it existed";
}

TEST(SettingsStore, ANewStoreIsAStandardSqlCipherFile) {
  FormFixture f;
  f.form->FormCreate();
  // A plain SQLite database begins with this text. Searching backwards from position 0 can match
  // nowhere but at the start, so npos means the file does not begin with it.
  EXPECT_EQ(f.storeFile().bytes().rfind("SQLite format 3", 0), std::string::npos) << "encrypted";
  EXPECT_THROW(StoreFile(f.storePath(), "another").row(), std::runtime_error);
}

// One restart: the day it happens on, and the remaining time and stored day expected afterwards.
struct DayCase {
  const char* name;
  platform::LocalDate restartDay;
  const char* resttimeAfter;
  const char* todayAfter;

  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
  // struct's raw bytes.
  friend void PrintTo(const DayCase& c, std::ostream* os) { *os << c.name; }
};

class DayRollover : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayRollover, RestartKeepsOrResetsTheRemainingTime) {
  const DayCase& c = GetParam();
  FormFixture f;
  f.form->FormCreate();
  // Budget and remainder are given different values, neither of them the default, so the result
  // shows which one the restart used.
  f.storeFile().exec("update SetTable set Settime='045:00', Resttime='012:34'");
  // The day has to change before the second FormCreate, because the rollover is decided during
  // that start.
  f.calendar.date = c.restartDay;
  f.recreate();
  f.form->FormCreate();

  EXPECT_EQ(f.storeFile().row()[4], c.resttimeAfter);
  EXPECT_EQ(f.storeFile().row()[1], c.todayAfter);
  EXPECT_EQ(f.view->textTime.text(), c.resttimeAfter);
  EXPECT_EQ(f.view->editTime.text(), "45");
  EXPECT_EQ(f.form->store().loaded().Today, c.todayAfter);
}

// What counts is that the day differs, not that it is later: a clock set back also restores 045:00
// from Settime, and only the same day keeps 012:34. The names become part of the test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Store, DayRollover,
                         ::testing::Values(DayCase{"SameDay", {2026, 12, 15}, "012:34", "2026-12-15"},
                                           DayCase{"NextDay", {2026, 12, 16}, "045:00", "2026-12-16"},
                                           DayCase{"ClockSetBack", {2026, 12, 14}, "045:00", "2026-12-14"},
                                           DayCase{"NewYear", {2027, 1, 1}, "045:00", "2027-01-01"}),
                         [](const auto& p) { return p.param.name; });

TEST(SettingsStore, LoadShowsTheBudgetUntilTheRemainingTimeReplacesIt) {
  FormFixture f;
  f.form->FormCreate();
  f.storeFile().exec("update SetTable set Settime='045:00', Resttime='030:00'");
  auto& store = f.form->store();
  // Loading alone puts Settime on the display. The remainder appears only after showRemainingTime,
  // so a start that resumes a count needs both calls, in this order.
  store.Act_getdata();
  EXPECT_EQ(f.view->textTime.text(), "045:00");
  EXPECT_EQ(f.view->editTime.text(), "45");
  store.showRemainingTime();
  EXPECT_EQ(f.view->textTime.text(), "030:00");
}

TEST(SettingsStore, ValuesAreBoundNotSpliced) {
  FormFixture f;
  f.form->FormCreate();
  auto& store = f.form->store();
  // The first text would break a statement pasted together from strings, the second would end it
  // and drop the table, and the third is an ordinary time.
  for (const std::string value : {"it's", "'; drop table SetTable; --", "045:00"}) {
    store.updateRemaining(value);
    EXPECT_EQ(f.storeFile().row()[4], value);
    // Read back unchanged; a text that is no remaining time is refused after it was read.
    const bool valid = value == "045:00";
    if (valid)
      store.Act_getdata();
    else
      EXPECT_THROW(store.Act_getdata(), ConversionError);
    // The row is kept in loaded() before the conversion throws, so this holds for the refused
    // texts too.
    EXPECT_EQ(store.loaded().Resttime, value);
  }
}

TEST(SettingsStore, SavingStoresTheBudgetAndAHashedPassword) {
  FormFixture f;
  f.form->FormCreate();
  auto& store = f.form->store();
  const std::string before = f.storeFile().row()[2];
  store.Act_dbconnect();
  // Without a new password the old hash stays as it is. Saving a budget also restarts the
  // remainder: both columns go from 120:00 to 045:00.
  store.saveSettings("045:00", std::nullopt);
  EXPECT_EQ(f.storeFile().row()[2], before);
  EXPECT_EQ(f.storeFile().row()[3], "045:00");
  EXPECT_EQ(f.storeFile().row()[4], "045:00");

  store.Act_dbconnect();
  store.saveSettings("030:00", std::string("0012"));
  // Reloads the row, so that loaded().Code is the hash just written and not the one from the first
  // start.
  store.Act_getdata();
  EXPECT_TRUE(PasswordHash(f.crypto).verify("0012", store.loaded().Code));
  // The password is compared as text. Read as numbers, 0012 and 12 would be equal.
  EXPECT_FALSE(PasswordHash(f.crypto).verify("12", store.loaded().Code)) << "leading zeros count";
}

// Any user may write the shared store: a row planted beside the program's own, before or after it
// in the table's order, gives neither its count nor its password.
TEST(SettingsStore, OnlyTheRowWithIdOneIsLoaded) {
  // ID is the integer primary key, so 0 and -5 sort before the program's row and 2 after it.
  // Taking the first or the last row would fail for at least one of them.
  for (const int planted : {0, -5, 2}) {
    SCOPED_TRACE(planted);
    FormFixture f;
    f.form->FormCreate();
    f.storeFile().exec("update SetTable set Resttime='012:34'");
    const std::string childsCode = PasswordHash(f.crypto).hash("1111");
    f.storeFile().exec("insert into SetTable select " + std::to_string(planted) + ",Today,'" + childsCode +
                       "',Settime,'999:00' from SetTable where ID=1");
    f.recreate();
    f.form->FormCreate();
    EXPECT_EQ(f.view->textTime.text(), "012:34");
    EXPECT_EQ(f.form->store().loaded().Resttime, "012:34");
    EXPECT_TRUE(PasswordHash(f.crypto).verify("580917", f.form->store().loaded().Code));
    f.view->editCode.type("1111");
    f.view->editCodeButton.click();
    EXPECT_TRUE(f.view->timer1.enabled()) << "the planted password pauses nothing";
    f.view->timer1.fire();
    // Selects by ID because the table now holds two rows. One tick takes the program's own row
    // from 012:34 to 012:33.
    EXPECT_EQ(f.storeFile().rows("select Resttime from SetTable where ID=1"),
              (std::vector<std::vector<std::string>>{{"012:33"}}));
  }
}

// When the store comes back after a start without it, the same holds.
TEST(SettingsStore, AStoreThatReadsAgainLoadsOnlyTheRowWithIdOne) {
  FormFixture f;
  f.form->FormCreate();
  f.storeFile().exec("update SetTable set Resttime='005:00'");
  f.storeFile().exec("insert into SetTable select 0,Today,Code,Settime,'999:00' from SetTable where ID=1");
  f.form->store().close();
  // The good bytes are copied after the close and put back later, which stands for a store that
  // becomes readable again.
  const std::string good = f.storeFile().bytes();
  std::ofstream(f.storePath(), std::ios::trunc | std::ios::binary) << "family photos\n";
  f.recreate();
  f.form->FormCreate();
  ASSERT_FALSE(f.form->store().usable());
  std::ofstream(f.storePath(), std::ios::trunc | std::ios::binary) << good;
  // The display lies between the two stored counts. The lower count wins, so the real row gives
  // 005:00, whereas the planted 999:00 would leave the display near 110:00.
  f.view->textTime.setText("110:00");
  f.view->timer1.fire();
  EXPECT_TRUE(f.form->store().usable());
  EXPECT_EQ(f.view->textTime.text(), "005:00");
}

// Where the guard keeps the verifier, the store keeps only its token; a new password is the
// guard's to take, and no hash of it lands where any user may read it.
TEST(SettingsStore, SavingOverAGuardsTokenKeepsTheToken) {
  FormFixture f;
  f.form->FormCreate();
  auto& store = f.form->store();
  f.storeFile().exec("update SetTable set Code='guard$0a1b2c3d'");
  store.Act_getdata();
  // With or without a new password the row must end the same: Settime and Resttime change, Code
  // does not.
  for (const auto& newPassword : {std::optional<std::string>("0012"), std::optional<std::string>()}) {
    store.Act_dbconnect();
    store.saveSettings("030:00", newPassword);
    EXPECT_EQ(f.storeFile().row(),
              (std::vector<std::string>{"1", "2026-12-15", "guard$0a1b2c3d", "030:00", "030:00"}));
  }
}

TEST(SettingsStore, TheConnectionKeepsExactlyThreeParameters) {
  FormFixture f;
  f.form->FormCreate();
  // Ticks and a reload use the connection repeatedly. Parameters added on each use instead of
  // being set once would make the list longer than three.
  for (int i = 0; i < 5; ++i)
    f.view->timer1.fire();
  f.form->store().Act_getdata();
  EXPECT_EQ(f.form->store().connection().params(),
            (std::vector<std::string>{"DriverID=SQLite", "Database=" + f.storePath(), "Password=brqzt_wn"}));
}

// One way to make the store unusable. spoil may change the file or the settings used to open it;
// cause is the text expected in both the message and the error stream.
struct BadStoreCase {
  const char* name;
  std::function<void(FormFixture&)> spoil;
  const char* cause;

  friend void PrintTo(const BadStoreCase& c, std::ostream* os) { *os << c.name; }
};

class BadStore : public ::testing::TestWithParam<BadStoreCase> {};

// A store that cannot be used must not leave the machine without a limit: the day's full budget
// counts down in memory, to the power-off, and the file stays exactly as it was.
TEST_P(BadStore, StartUpSaysWhyAndCountsWithoutTheStore) {
  const BadStoreCase& c = GetParam();
  FormFixture f;
  f.form->FormCreate();
  // A stored remainder of 005:00 differs from the default, so 120:00 on the display shows that
  // nothing was taken from the file.
  f.storeFile().exec("update SetTable set Resttime='005:00'");
  c.spoil(f);
  // Taken after the spoiling, because the spoiled file is what must stay unchanged.
  const std::string before = f.storeFile().bytes();
  // The first start has already added an icon, so the restart is measured as one more than this
  // count.
  const std::size_t addsBefore = f.notifyArea.count(FakeNotifyArea::Kind::Add);
  f.recreate();
  f.form->FormCreate();

  ASSERT_EQ(f.view->messages.shown.size(), 1u);
  const std::string& message = f.view->messages.shown[0].text;
  for (const std::string& part :
       {f.storePath(), std::string(c.cause), std::string("120:00"), std::string("repair or delete")})
    EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
  EXPECT_NE(f.errors.str().find(c.cause), std::string::npos);
  EXPECT_TRUE(f.view->visible);
  EXPECT_EQ(f.notifyArea.count(FakeNotifyArea::Kind::Add), addsBefore + 1)
      << "the icon is there with the message";
  EXPECT_EQ(f.view->textTime.text(), "120:00");
  EXPECT_TRUE(f.view->timer1.enabled());

  f.view->timer1.fire();
  EXPECT_EQ(f.view->textTime.text(), "119:59");
  EXPECT_EQ(f.form->statusText(), "距离关机还有119分59秒");
  // Jumps to the end of the count; the next tick has to start the power-off command even though
  // there is no store.
  f.view->textTime.setText("000:00");
  f.view->timer1.fire();
  EXPECT_EQ(f.launcher.started.back(), f.settings.powerOffCommand);
  EXPECT_EQ(f.view->messages.shown.size(), 1u) << "said once, not every second";

  // This password is accepted with a readable store. Here there is no stored hash to check it
  // against, so it is refused.
  f.view->editCode.type("580917");
  f.view->editCodeButton.click();
  EXPECT_EQ(f.view->messages.shown.back().text, "密码错了！\n\ro*~*o") << "no password pauses it";
  // The form is taken down before the comparison, so that a write made while closing would be
  // caught as well.
  f.form->FormDestroy();
  f.form.reset();
  EXPECT_EQ(f.storeFile().bytes(), before) << "never written";
}

// A wrong key and a file of other content give the same cause, since SQLCipher cannot tell them
// apart. A bad budget is named by its minutes part ('1x0' from '1x0:00'), a bad remainder by its
// whole text, and a table without rows by the empty text.
INSTANTIATE_TEST_SUITE_P(
    Store, BadStore,
    ::testing::Values(
        BadStoreCase{
            "NotADatabase",
            [](FormFixture& f) { std::ofstream(f.storePath(), std::ios::trunc) << "family photos\n"; },
            "is not a database"},
        BadStoreCase{"WrongPassword", [](FormFixture& f) { f.settings.storePassword = "other"; },
                     "is not a database"},
        BadStoreCase{"MissingTable", [](FormFixture& f) { f.storeFile().exec("drop table SetTable"); },
                     "no such table: SetTable"},
        BadStoreCase{"BudgetNotDigits",
                     [](FormFixture& f) { f.storeFile().exec("update SetTable set Settime='1x0:00'"); },
                     "'1x0' is not a valid integer value"},
        BadStoreCase{"RemainingNotATime",
                     [](FormFixture& f) { f.storeFile().exec("update SetTable set Resttime='000:0'"); },
                     "'000:0' is not a valid integer value"},
        BadStoreCase{"EmptyTable", [](FormFixture& f) { f.storeFile().exec("delete from SetTable"); },
                     "'' is not a valid integer value"}),
    [](const auto& p) { return p.param.name; });

TEST(SettingsStore, AFolderInPlaceOfTheStoreIsReportedAndCounted) {
  FormFixture f;
  f.form->FormCreate();
  f.makeStoreUnopenable();
  f.recreate();
  f.form->FormCreate();
  ASSERT_EQ(f.view->messages.shown.size(), 1u);
  EXPECT_NE(f.view->messages.shown[0].text.find("is not a regular file"), std::string::npos);
  EXPECT_EQ(f.view->textTime.text(), "120:00");
  EXPECT_TRUE(f.view->timer1.enabled());
  // The folder is neither removed nor replaced by a new store.
  EXPECT_TRUE(std::filesystem::is_directory(platform::utf8Path(f.storePath())));
}

// An empty file is what a first start cut off before its commit leaves, or what anyone may make of
// the shared file: it is a new store, made in place.
TEST(SettingsStore, AnEmptyStoreFileIsANewStore) {
  FormFixture f;
  f.form->FormCreate();
  f.form->store().close();
  std::ofstream(f.storePath(), std::ios::trunc).close();
  f.recreate();
  f.form->FormCreate();
  EXPECT_TRUE(f.view->messages.shown.empty());
  const auto row = f.storeFile().row();
  EXPECT_EQ(row[0], "1");
  EXPECT_EQ(row[4], "120:00");
  EXPECT_TRUE(PasswordHash(f.crypto).verify("580917", row[2]));
  // One tick shows that the remade store also takes writes: 120:00 becomes 119:59 in the file.
  f.view->timer1.fire();
  EXPECT_EQ(f.storeFile().row()[4], "119:59");
}

// Emptied or deleted while the program runs: within a tick or two the store holds the row again,
// with the count as it stands and the parent's own password.
TEST(SettingsStore, AStoreEmptiedOrDeletedWhileCountingIsRestored) {
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "emptied");
    FormFixture f;
    f.form->FormCreate();
    auto& store = f.form->store();
    store.Act_dbconnect();
    store.saveSettings("045:00", std::string("4711"));
    // The reload and showRemainingTime bring the saved 045:00 onto the display, from which the
    // ticks count down.
    store.Act_getdata();
    store.showRemainingTime();
    f.view->timer1.fire();
    // With the connection closed, the next tick has to open the path again; on POSIX an open
    // handle would go on reaching the deleted file.
    store.close();
    if (deleted)
      std::filesystem::remove(platform::utf8Path(f.storePath()));
    else
      std::ofstream(f.storePath(), std::ios::trunc).close();
    for (int i = 0; i < 2; ++i)
      f.view->timer1.fire();
    const auto row = f.storeFile().row();
    EXPECT_EQ(row[3], "045:00");
    // One tick before the loss and two after it: 045:00 less three seconds. The ticks spent on
    // restoring the store are counted too.
    EXPECT_EQ(row[4], "044:57");
    EXPECT_TRUE(PasswordHash(f.crypto).verify("4711", row[2]));
    EXPECT_EQ(f.view->textTime.text(), "044:57");
  }
}

TEST(SettingsStore, TheFirstStartLeavesNoHalfMadeFileBehind) {
  FormFixture f;
  f.form->FormCreate();
  f.view->timer1.fire();
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(platform::utf8Path(f.folders.folder + "/Quillmar")))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"set.sdb", "set.sdb-journal"})) << "no file made on the way";
}

TEST(SettingsStore, AWriteThatFindsNoRowIsAnError) {
  FormFixture f;
  f.form->FormCreate();
  // An update that matches no row is a success to SQLite, so the missing row shows only in the
  // number of rows changed.
  f.storeFile().exec("update SetTable set ID=7");
  f.view->timer1.fire();
  ASSERT_EQ(f.view->messages.shown.size(), 1u);
  EXPECT_NE(f.view->messages.shown[0].text.find("no row with ID 1"), std::string::npos);
  EXPECT_EQ(f.view->textTime.text(), "119:59") << "the count goes on";
}

// Another user's copy or the sqlcipher command may hold the lock while this one starts.
TEST(SettingsStore, ABusyStoreIsWaitedForAtStart) {
  FormFixture f;
  f.form->FormCreate();
  f.storeFile().exec("update SetTable set Resttime='005:00'");
  f.recreate();
  std::atomic<bool> held{false};
  std::thread writer([&] { f.storeFile().holdLock(std::chrono::milliseconds(2500), held); });
  // Waits until the lock is really held; otherwise FormCreate could finish before the writer
  // begins and the test would prove nothing.
  while (!held)
    std::this_thread::yield();
  f.form->FormCreate();
  writer.join();
  // GoogleTest evaluates the streamed text only on failure, so front() is not called on an empty
  // list.
  EXPECT_TRUE(f.view->messages.shown.empty()) << f.view->messages.shown.front().text;
  EXPECT_EQ(f.view->textTime.text(), "005:00");
  EXPECT_TRUE(f.form->store().usable());
}

// Counted without the store, each second tries it again; once it reads, the lower count goes on
// and is stored, so time counted without it is not given back.
TEST(SettingsStore, AStoreThatReadsAgainTakesTheLowerCount) {
  struct Case {
    const char* memory;  // the display when the store comes back
    const char* stored;
    const char* after;
  };
  // The tick is taken from the display first and the lower count then wins: 120:00 becomes 119:59,
  // above the stored 005:00, which is used as it is; 003:00 becomes 002:59, which is lower and
  // gets stored.
  for (const auto& c : {Case{"120:00", "005:00", "005:00"}, Case{"003:00", "005:00", "002:59"}}) {
    SCOPED_TRACE(c.memory);
    FormFixture f;
    f.form->FormCreate();
    f.storeFile().exec(std::string("update SetTable set Resttime='") + c.stored + "'");
    f.form->store().close();
    const std::string good = f.storeFile().bytes();
    std::ofstream(f.storePath(), std::ios::trunc | std::ios::binary) << "family photos\n";
    f.recreate();
    f.form->FormCreate();
    ASSERT_FALSE(f.form->store().usable());
    f.view->timer1.fire();
    EXPECT_EQ(f.view->textTime.text(), "119:59");

    std::ofstream(f.storePath(), std::ios::trunc | std::ios::binary) << good;
    f.view->textTime.setText(c.memory);
    f.view->timer1.fire();
    EXPECT_TRUE(f.form->store().usable());
    EXPECT_EQ(f.view->textTime.text(), c.after);
    EXPECT_EQ(f.storeFile().row()[4], c.after);
    EXPECT_TRUE(PasswordHash(f.crypto).verify("580917", f.form->store().loaded().Code))
        << "the password works again";
    // A further tick shows that the store is written again in the normal way, with file and
    // display in step.
    f.view->timer1.fire();
    EXPECT_EQ(f.storeFile().row()[4], f.view->textTime.text());
  }
}

}  // namespace
}  // namespace kelvara::test
