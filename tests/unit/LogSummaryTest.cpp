#include "guard/LogSummary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

const LogSummary::Kind kChildsWrong{"wrong password from uid 1001", "wrong passwords from uid 1001"};
const LogSummary::Kind kParentsWrong{"wrong password from uid 1000", "wrong passwords from uid 1000"};

// The journal's lines over simulated seconds: the guard's tick flushes once a second.
struct Journal {
  std::ostringstream text;
  LogSummary summary{text};
  std::int64_t nowMs = 0;

  // seconds of ticks; during(second) notes what comes in that second.
  void run(int seconds, const std::function<void(int)>& during) {
    for (int second = 0; second < seconds; ++second) {
      nowMs += 1000;
      during(second);
      summary.flush(nowMs);
    }
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    std::istringstream in(text.str());
    for (std::string line; std::getline(in, line);)
      all.push_back(line);
    return all;
  }
};

TEST(LogSummaryTest, AFloodIsOneLineAMinuteForEachKindAndAccount) {
  struct Case {
    const char* name;
    int seconds;
    std::function<void(Journal&, int)> during;
    std::vector<std::string> lines;
  };
  const std::string alone = "kelvara-guard: a wrong password from uid 1001: refused";
  const Case cases[] = {
      {"one slip",
       200,
       [&](Journal& j, int s) {
         if (s == 0) j.summary.note(kChildsWrong, "a wrong password from uid 1001: refused", j.nowMs);
       },
       {alone}},
      {"a thousand a second for two and a half minutes",
       150,
       [](Journal& j, int) {
         for (int i = 0; i < 1000; ++i)
           j.summary.note(kChildsWrong, "a wrong password from uid 1001: refused", j.nowMs);
       },
       {alone, "kelvara-guard: 60999 more wrong passwords from uid 1001 in the last minute",
        "kelvara-guard: 60000 more wrong passwords from uid 1001 in the last minute"}},
      {"two in the same minute, then one two minutes later",
       200,
       [](Journal& j, int s) {
         if (s == 0 || s == 30 || s == 150)
           j.summary.note(kChildsWrong, "a wrong password from uid 1001: refused", j.nowMs);
       },
       {alone, "kelvara-guard: 1 more wrong password from uid 1001 in the last minute", alone}},
      {"two accounts, each its own lines",
       61,
       [](Journal& j, int s) {
         j.summary.note(kChildsWrong, "a wrong password from uid 1001: refused", j.nowMs);
         if (s == 10) j.summary.note(kParentsWrong, "a wrong password from uid 1000: refused", j.nowMs);
       },
       {alone, "kelvara-guard: a wrong password from uid 1000: refused",
        "kelvara-guard: 60 more wrong passwords from uid 1001 in the last minute"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    journal.run(c.seconds, [&](int second) { c.during(journal, second); });
    EXPECT_EQ(journal.lines(), c.lines);
  }
}

TEST(LogSummaryTest, TheCountsOfTheLastMinuteAreWrittenAtTheEnd) {
  Journal journal;
  journal.run(10, [&](int) {
    journal.summary.note(kChildsWrong, "a wrong password from uid 1001: refused", journal.nowMs);
  });
  journal.summary.finish();
  EXPECT_EQ(journal.lines(), (std::vector<std::string>{
                                 "kelvara-guard: a wrong password from uid 1001: refused",
                                 "kelvara-guard: 9 more wrong passwords from uid 1001 in the last minute"}));
}

// Past so many kinds and accounts in a minute, the rest are counted together: the summary's own
// memory is bounded too.
TEST(LogSummaryTest, ManyAccountsAtOnceAreCountedTogether) {
  Journal journal;
  journal.run(61, [&](int second) {
    if (second != 0) return;
    for (std::size_t uid = 0; uid < LogSummary::kMostKinds + 5; ++uid) {
      const std::string who = "wrong password from uid " + std::to_string(uid);
      journal.summary.note({who, who}, "a " + who, journal.nowMs);
    }
  });
  const auto lines = journal.lines();
  ASSERT_EQ(lines.size(), LogSummary::kMostKinds + 1);
  EXPECT_EQ(lines.back(), "kelvara-guard: 5 more lines of other kinds and accounts in the last minute");
}

}  // namespace
}  // namespace kelvara::guard
