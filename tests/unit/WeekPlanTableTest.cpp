#include "parent/WeekPlanTable.h"

#include <gtest/gtest.h>

namespace kelvara::parent {
namespace {

TEST(WeekPlanTableTest, ALineAWeekdayMondayFirstTodayMarked) {
  EXPECT_EQ(weekPlanTable({120, 120, 120, 120, 90, 180, 0}, 6),
            "mon  120 min\n"
            "tue  120 min\n"
            "wed  120 min\n"
            "thu  120 min\n"
            "fri   90 min\n"
            "sat  180 min  (today)\n"
            "sun    0 min\n");
  const std::string sunday = weekPlanTable({1, 2, 3, 4, 5, 6, 999}, 7);
  EXPECT_NE(sunday.find("\nsun  999 min  (today)\n"), std::string::npos) << sunday;
  EXPECT_EQ(sunday.find("(today)"), sunday.rfind("(today)")) << "one day is today";
}

}  // namespace
}  // namespace kelvara::parent
