#include "guard/LedgerText.h"
#include "guard/TextGuardLedger.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

using Key = GuessBackoff::Key;

LedgerRow aRow() {
  LedgerRow row{{"2026-12-17", "guard$00112233445566778899aabbccddeeff", "045:00", "012:34"},
                "pbkdf2-sha256$300000$00$11",
                WeekPlan(45),
                {{1000, "parent"}},
                {{"0011aabb", "2026-12-17", std::string(32, 'a'), std::string(64, 'b'), "mum's phone"}}};
  row.dayEndsUtc = 1797541200;
  return row;
}

// The ledger's text as every system writes it: the counts of wrong passwords read back with
// everything else; an older guard's text, without them, still reads, and waits nothing.
TEST(LedgerTextTest, TheCountsOfWrongOnesReadBackAndAnOlderLedgerStillReads) {
  LedgerRow row = aRow();
  row.guesses = {{{Key::Kind::Password, 1001}, 14},
                 {{Key::Kind::Phone, 0x0011aabb}, 2},
                 {{Key::Kind::UnknownPhone, 33}, 7},
                 {{Key::Kind::Password, 1000}, 1}};
  const std::string text = LedgerText::ofRow(row);
  EXPECT_NE(text.find("\nWrong=password:1001:14\nWrong=phone:0011aabb:2\nWrong=unknown-phone:33:7\n"),
            std::string::npos)
      << text;
  const auto read = LedgerText::row(text);
  ASSERT_TRUE(read);
  EXPECT_TRUE(LedgerText::sameDay(*read, row)) << LedgerText::ofRow(*read);
  EXPECT_EQ(read->guesses, row.guesses) << "in their order, oldest change first";
  EXPECT_EQ(read->pairings, row.pairings);
  EXPECT_EQ(read->exempt, row.exempt);

  const auto older = LedgerText::row(
      "Today=2026-12-17\nCode=guard$00\nSettime=045:00\nResttime=001:00\nVerifier=pbkdf2-sha256$1$00$11\n"
      "Plan=45,45,45,45,45,45,45\nExempt=\nDayEnds=1797541200\n");
  ASSERT_TRUE(older);
  EXPECT_TRUE(older->guesses.empty());

  // A line that does not read counts nothing, and the rest of the ledger stands.
  const auto odd = LedgerText::row(LedgerText::ofRow(aRow()) +
                                   "Wrong=password:1001\nWrong=somebody:1:2\nWrong=password:1002:3\n");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->guesses, (std::vector<GuessBackoff::Count>{{{Key::Kind::Password, 1002}, 3}}));

  std::string many = LedgerText::ofRow(aRow());
  for (int uid = 0; uid < 1000; ++uid)
    many += "Wrong=password:" + std::to_string(uid) + ":2\n";
  const auto bounded = LedgerText::row(many);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->guesses.size(), GuessBackoff::kMostCounts) << "a ledger is read in bounded work";
}

// The files in memory: what was written, and whether it was synced.
class MemoryLedger : public TextGuardLedger {
 public:
  explicit MemoryLedger(std::ostream& log) : TextGuardLedger("ledger", "history", log) { usable_ = true; }
  struct Write {
    std::string text;
    bool sync;
  };
  std::vector<Write> writes;

 protected:
  std::optional<std::string> readFile(const std::string& path) override {
    if (path != "ledger" || writes.empty()) return std::nullopt;
    return writes.back().text;
  }
  bool replaceFile(const std::string& path, const std::string& text, bool sync) override {
    if (path == "ledger") writes.push_back({text, sync});
    return true;
  }
};

// A changed count is on disk at once, as a new password is: a crash right after the answer must
// not lose it. The count of seconds alone waits for its next turn.
// The zone the days are taken in reads back; a ledger of a system that names none, or from
// before, has no such line and reads as before.
TEST(LedgerTextTest, TheDaysZoneReadsBackAndALedgerWithoutOneReadsAsBefore) {
  struct Case {
    const char* name;
    std::string zone;  // as kept
    bool line;         // a Zone line written
    std::string read;  // as read back
  };
  const Case cases[] = {
      {"a Windows zone's key name", "W. Europe Standard Time", true, "W. Europe Standard Time"},
      {"none (Linux, or a ledger from before)", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerRow row = aRow();
    row.zone = c.zone;
    const std::string text = LedgerText::ofRow(row);
    EXPECT_EQ(text.find("Zone="), c.line ? text.find("\nZone=" + c.zone + "\n") + 1 : std::string::npos)
        << text;
    EXPECT_EQ(text == LedgerText::ofRow(aRow()), !c.line) << "without a zone, the text as before";
    const auto read = LedgerText::row(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->zone, c.read);
    EXPECT_TRUE(LedgerText::sameDay(*read, row));
  }
  LedgerRow other = aRow();
  other.zone = "Line Islands Standard Time";
  EXPECT_FALSE(LedgerText::sameDay(aRow(), other)) << "a changed zone is written";
  const auto odd = LedgerText::row(LedgerText::ofRow(aRow()) + "Zone=W. Europe\tStandard Time\n");
  ASSERT_TRUE(odd) << "the rest of the ledger stands";
  EXPECT_EQ(odd->zone, "") << "a name that is not one line of text names no zone";
}

TEST(LedgerTextTest, AChangedCountOfWrongOnesIsWrittenAndSyncedAtOnce) {
  std::ostringstream log;
  MemoryLedger ledger(log);
  LedgerRow row = aRow();
  ledger.keep(row);
  ASSERT_EQ(ledger.writes.size(), 1u);
  row.row.Resttime = "012:33";
  ledger.keep(row);
  EXPECT_EQ(ledger.writes.size(), 1u) << "the count alone is written every few seconds";
  row.guesses = {{{Key::Kind::Password, 1001}, 1}};
  ledger.keep(row);
  ASSERT_EQ(ledger.writes.size(), 2u);
  EXPECT_TRUE(ledger.writes.back().sync);
  row.guesses[0].wrongInARow = 2;
  ledger.keep(row);
  ASSERT_EQ(ledger.writes.size(), 3u);
  EXPECT_TRUE(ledger.writes.back().sync);
  ledger.keep(row);
  EXPECT_EQ(ledger.writes.size(), 3u) << "nothing new, nothing written";

  MemoryLedger again(log);
  again.writes = ledger.writes;
  const auto read = again.load();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->guesses, row.guesses);
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace kelvara::guard
