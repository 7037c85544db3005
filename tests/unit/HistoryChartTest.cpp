#include "parent/HistoryChart.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvara::parent {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The bar of a line: what follows the last two spaces.
std::string barOf(const std::string& line) {
  return line.substr(line.rfind("  ") + 2);
}

std::string repeat(const char* cell, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += cell;
  return out;
}

TEST(HistoryChartTest, EachDayHasItsFiguresAndABarToOneScale) {
  const std::vector<guard::DayRecord> days{
      {"2026-12-17", 7200, 3600, 0},  // half the budget used
      {"2026-12-16", 3600, 5400, 2},  // more than the budget: a save or a raise gave more
      {"2026-12-15", 7200, 0, 0},     // nobody used the computer
  };
  const auto text = lines(historyChart(days));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[1].substr(0, 31), "2026-12-17  120 min   60 min   ");
  EXPECT_NE(text[2].find("           2  "), std::string::npos) << text[2];
  EXPECT_EQ(barOf(text[1]), repeat("\u2588", 15) + repeat("\u00b7", 15));
  EXPECT_EQ(barOf(text[2]), repeat("\u2588", 15) + repeat("\u2593", 8));
  EXPECT_EQ(barOf(text[3]), repeat("\u00b7", 30));
}

TEST(HistoryChartTest, NoDaysSaySo) {
  EXPECT_EQ(historyChart({}), "no days counted yet\n");
  EXPECT_EQ(lines(historyChart({{"2026-12-17", 0, 0, 0}})).size(), 2u) << "a day of no budget and no use";
}

}  // namespace
}  // namespace kelvara::parent
