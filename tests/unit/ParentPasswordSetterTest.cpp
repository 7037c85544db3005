#include "guard/ParentPasswordSetter.h"

#include "budget/DateText.h"
#include "budget/GuardCode.h"
#include "budget/PasswordHash.h"
#include "guard/GuardService.h"
#include "guard/linux/FileGuardLedger.h"
#include "guard/linux/LinuxStoreNames.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "platform/SystemCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

constexpr const char* kKey = "brqzt_wn";
constexpr std::uint32_t kParent = 1000;
const std::string kToday = "2026-12-15";

// A real store and a real ledger in a temporary folder, as the postinst finds them.
class ParentPasswordSetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ledger.prepare());
    ASSERT_TRUE(guardStore.replace({kToday, hasher.hash("580917"), "120:00", "120:00"}));
  }

  std::string storePath() const { return temp.path() + "/set.sdb"; }
  std::string ledgerFolder() const { return temp.path() + "/kelvara-guard"; }
  std::string ledgerText() const {
    std::ostringstream text;
    text << std::ifstream(ledgerFolder() + "/ledger").rdbuf();
    return text.str();
  }
  ParentPasswordSetter::Outcome set(const std::string& password, const std::string& minutes) {
    SqlCipherGuardStore store(temp.path(), kKey, crypto, files, names, log);
    FileGuardLedger fileLedger(ledgerFolder(), log);
    fileLedger.prepare();
    return ParentPasswordSetter(store, fileLedger, hasher, crypto, calendar, log).set(password, minutes);
  }
  std::optional<LedgerRow> kept() {
    FileGuardLedger fileLedger(ledgerFolder(), log);
    fileLedger.prepare();
    return fileLedger.load();
  }
  // What the guard says of a password once it starts over these files.
  GuardService::Answer guardSays(const std::string& password) {
    SqlCipherGuardStore store(temp.path(), kKey, crypto, files, names, log);
    FileGuardLedger fileLedger(ledgerFolder(), log);
    fileLedger.prepare();
    GuardService service(
        store, fileLedger, hasher, crypto, calendar, GuardTimings{}, [] { return 0; },
        [] { return std::string("12:00:00"); }, log);
    service.start();
    return service.check(kParent, password);
  }

  test::TempDir temp;
  const platform::Crypto& crypto = platform::systemCrypto();
  const PasswordHash hasher{crypto, 1000};
  platform::LinuxFileSystem files;
  LinuxStoreNames names;
  test::FakeCalendar calendar;
  std::ostringstream log;
  SqlCipherGuardStore guardStore{temp.path(), kKey, crypto, files, names, log};
  FileGuardLedger ledger{ledgerFolder(), log};
  test::StoreFile reader{storePath(), kKey};
};

TEST_F(ParentPasswordSetterTest, ANewLedgerHoldsThePasswordsHashAndTheStoreOnlyItsToken) {
  ASSERT_EQ(set("4711", "45"), ParentPasswordSetter::Outcome::Set) << log.str();
  const auto row = kept();
  ASSERT_TRUE(row);
  EXPECT_TRUE(guard_code::isGuardCode(row->row.Code)) << row->row.Code;
  EXPECT_EQ(row->row.Code.size(), guard_code::kPrefix.size() + 32);
  EXPECT_TRUE(hasher.verify("4711", row->verifier));
  EXPECT_EQ(row->row.Today, kToday);
  EXPECT_EQ(row->row.Settime, "045:00");
  EXPECT_EQ(row->row.Resttime, "045:00") << "a new ledger starts the day at the new budget";
  EXPECT_EQ(reader.row(), (std::vector<std::string>{"1", kToday, row->row.Code, "045:00", "045:00"}));
  EXPECT_EQ(ledgerText().find("4711\n"), std::string::npos);

  EXPECT_EQ(guardSays("4711"), GuardService::Answer::Accepted) << log.str();
  EXPECT_EQ(guardSays("580917"), GuardService::Answer::WrongPassword) << "the build's password is gone";
  EXPECT_EQ(reader.row()[2], row->row.Code) << "the guard finds nothing to put back";
}

// A day under way goes on: the lower of the ledger's and the store's count, never above the budget.
TEST_F(ParentPasswordSetterTest, TheDayGoesOnWithWhatIsLeftAndNoMoreThanTheBudget) {
  const struct {
    const char* name;
    std::string ledgerToday, ledgerRest, storeToday, storeRest, minutes;
    std::string today, rest;
  } cases[] = {
      {"the store counted further", kToday, "030:00", kToday, "025:00", "120", kToday, "025:00"},
      {"the ledger counted further", kToday, "020:00", kToday, "025:00", "120", kToday, "020:00"},
      {"a lower budget takes away what is above it", kToday, "100:00", kToday, "100:00", "45", kToday,
       "045:00"},
      {"a store of another day does not count", kToday, "030:00", "2026-12-14", "001:00", "60", kToday,
       "030:00"},
      {"the ledger's day stays for the guard to roll over", "2026-12-14", "010:00", "2026-12-14", "012:00",
       "90", "2026-12-14", "010:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string oldToken = "guard$00112233445566778899aabbccddeeff";
    FileGuardLedger seed(ledgerFolder(), log);
    ASSERT_TRUE(seed.prepare());
    seed.keep({{c.ledgerToday, oldToken, "120:00", c.ledgerRest}, hasher.hash("1234"), WeekPlan(), {}, {}});
    ASSERT_TRUE(guardStore.putBack({c.storeToday, oldToken, "120:00", c.storeRest}));
    ASSERT_EQ(set("87654321", c.minutes), ParentPasswordSetter::Outcome::Set) << log.str();
    const auto row = kept();
    ASSERT_TRUE(row);
    EXPECT_NE(row->row.Code, oldToken);
    EXPECT_TRUE(hasher.verify("87654321", row->verifier));
    EXPECT_FALSE(hasher.verify("1234", row->verifier));
    EXPECT_EQ(row->row.Today, c.today);
    EXPECT_EQ(row->row.Resttime, c.rest);
    EXPECT_EQ(reader.row(),
              (std::vector<std::string>{"1", c.today, row->row.Code, row->row.Settime, c.rest}));
  }
}

TEST_F(ParentPasswordSetterTest, AStoreThatDoesNotReadIsMadeAnew) {
  std::ofstream(storePath(), std::ios::trunc) << "not a store at all, but long enough to be read as one";
  ASSERT_EQ(set("0", "999"), ParentPasswordSetter::Outcome::Set) << log.str();
  const auto row = kept();
  ASSERT_TRUE(row);
  EXPECT_EQ(reader.row(), (std::vector<std::string>{"1", kToday, row->row.Code, "999:00", "999:00"}));
  EXPECT_EQ(guardSays("0"), GuardService::Answer::Accepted);
  EXPECT_EQ(guardSays("00"), GuardService::Answer::WrongPassword);
}

TEST_F(ParentPasswordSetterTest, NothingIsWrittenWhereTheLedgerCannotBe) {
  const std::string before = reader.bytes();
  SqlCipherGuardStore store(temp.path(), kKey, crypto, files, names, log);
  FileGuardLedger unprepared(temp.path() + "/elsewhere", log);
  EXPECT_EQ(ParentPasswordSetter(store, unprepared, hasher, crypto, calendar, log).set("4711", "45"),
            ParentPasswordSetter::Outcome::LedgerNotWritten);
  EXPECT_EQ(reader.bytes(), before);
}

// The tool itself, as the postinst runs it: the answers on standard input.
struct ToolRun {
  int status = -1;
  std::string output;
};

ToolRun runTool(const std::vector<std::string>& arguments, const std::string& input) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<std::string> argv{KELVARA_SET_PARENT_PASSWORD_TOOL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (auto& argument : argv)
    pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
  ::close(in[1]);
  ToolRun run;
  char buffer[512];
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(ParentPasswordSetterTest, TheToolTakesOnlyWhatTheWindowTakes) {
  const std::vector<std::string> folders{"--data-folder", temp.path(), "--ledger-folder", ledgerFolder()};
  const struct {
    const char* name;
    std::string input;
    int status;
    const char* said;
  } cases[] = {
      {"no password", "\n45\n", 2, "password must be 1 to 8 digits"},
      {"letters", "12ab\n45\n", 2, "password must be 1 to 8 digits"},
      {"nine digits", "123456789\n45\n", 2, "password must be 1 to 8 digits"},
      {"a space", "4711 \n45\n", 2, "password must be 1 to 8 digits"},
      {"nothing at all", "", 2, "password must be 1 to 8 digits"},
      {"no budget", "4711\n", 2, "budget must be 1 to 999 minutes"},
      {"a budget of 0", "4711\n0\n", 2, "budget must be 1 to 999 minutes"},
      {"a budget of 1000", "4711\n1000\n", 2, "budget must be 1 to 999 minutes"},
      {"a budget of abc", "4711\nabc\n", 2, "budget must be 1 to 999 minutes"},
      {"a negative budget", "4711\n-5\n", 2, "budget must be 1 to 999 minutes"},
  };
  const std::string before = reader.bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = runTool(folders, c.input);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(reader.bytes(), before) << "nothing changed";
    EXPECT_FALSE(kept()) << "no ledger written";
  }
  // No password on the command line: an argument that is no folder option is refused.
  EXPECT_EQ(runTool({"4711"}, "").status, 2);

  const ToolRun run = runTool(folders, "31415926\n1\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("31415926"), std::string::npos) << "the password is never shown: " << run.output;
  const auto row = kept();
  ASSERT_TRUE(row);
  const PasswordHash installed(crypto);
  EXPECT_TRUE(installed.verify("31415926", row->verifier));
  EXPECT_EQ(row->verifier.rfind("pbkdf2-sha256$300000$", 0), 0u) << "the full cost: " << row->verifier;
  EXPECT_EQ(row->row.Settime, "001:00");
  EXPECT_EQ(reader.row()[2], row->row.Code);
  EXPECT_EQ(reader.row()[3], "001:00");
}

}  // namespace
}  // namespace kelvara::guard
