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

const char* const kUsed = "\u2588";
const char* const kBeyond = "\u2593";
const char* const kUnused = "\u00b7";
const char* const kExtraUnused = "\u2591";

TEST(HistoryChartTest, EachDayHasItsFiguresAndABarToOneScale) {
  const std::vector<guard::DayRecord> days{
      {"2026-12-17", 7200, 3600, 0, 0},  // half the budget used
      {"2026-12-16", 3600, 5400, 2, 0},  // more than the budget: a save or a raise gave more
      {"2026-12-15", 7200, 0, 0, 0},     // nobody used the computer
  };
  const auto text = lines(historyChart(days));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[0], "day         budget      used     extra  restorations");
  EXPECT_EQ(text[1].substr(0, 40), "2026-12-17  120 min   60 min    0 min   ");
  EXPECT_NE(text[2].find("           2  "), std::string::npos) << text[2];
  EXPECT_EQ(barOf(text[1]), repeat(kUsed, 15) + repeat(kUnused, 15));
  EXPECT_EQ(barOf(text[2]), repeat(kUsed, 15) + repeat(kBeyond, 8));
  EXPECT_EQ(barOf(text[3]), repeat(kUnused, 30));
}

TEST(HistoryChartTest, ExtraTimeIsAColumnAndPartOfTheBar) {
  const std::vector<guard::DayRecord> days{
      {"2026-12-17", 3600, 5400, 0, 3600},  // an hour given, half of it used
      {"2026-12-16", 3600, 1800, 0, 1800},  // half an hour given, none of it used
      {"2026-12-15", 3600, 7200, 1, 0},     // as much used with nothing given: a raise
  };
  const auto text = lines(historyChart(days));
  ASSERT_EQ(text.size(), 4u);
  EXPECT_EQ(text[1].substr(0, 40), "2026-12-17   60 min   90 min   60 min   ");
  EXPECT_EQ(text[2].substr(0, 40), "2026-12-16   60 min   30 min   30 min   ");
  // The scale is the largest of budget and extra, and of use: two hours.
  EXPECT_EQ(barOf(text[1]), repeat(kUsed, 15) + repeat(kBeyond, 8) + repeat(kExtraUnused, 7));
  EXPECT_EQ(barOf(text[2]), repeat(kUsed, 8) + repeat(kUnused, 7) + repeat(kExtraUnused, 8));
  EXPECT_EQ(barOf(text[3]), repeat(kUsed, 15) + repeat(kBeyond, 15));
}

TEST(HistoryChartTest, NoDaysSaySo) {
  EXPECT_EQ(historyChart({}), "no days counted yet\n");
  EXPECT_EQ(lines(historyChart({{"2026-12-17", 0, 0, 0, 0}})).size(), 2u) << "a day of no budget and no use";
}

}  // namespace
}  // namespace kelvara::parent
