#include "parent/WeekdayList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvara::parent {
namespace {

struct Days {
  const char* text;
  std::optional<std::vector<unsigned>> days;
};

const std::vector<unsigned> kWeek{1, 2, 3, 4, 5, 6, 7};

TEST(WeekdayListTest, ReadsNamesRangesAndListsOfThem) {
  const std::vector<Days> cases{
      {"all", kWeek},
      {"ALL", kWeek},
      {"mon", std::vector<unsigned>{1}},
      {"Sun", std::vector<unsigned>{7}},
      {"mon-fri", std::vector<unsigned>{1, 2, 3, 4, 5}},
      {"sat,sun", std::vector<unsigned>{6, 7}},
      {"SUN,sat", std::vector<unsigned>{6, 7}},  // in the week's order
      {"mon,wed-fri", std::vector<unsigned>{1, 3, 4, 5}},
      {"Mon,WED-fri", std::vector<unsigned>{1, 3, 4, 5}},
      {"fri-mon", std::vector<unsigned>{1, 5, 6, 7}},  // past Sunday
      {"sun-mon", std::vector<unsigned>{1, 7}},
      {"wed-wed", std::vector<unsigned>{3}},
      {"tue-tue,tue", std::vector<unsigned>{2}},  // each day once
      {"mon-sun", kWeek},
      {"tue-mon", kWeek},
      {"mon,tue,wed,thu,fri,sat,sun", kWeek},
      {"mon-wed,tue-thu", std::vector<unsigned>{1, 2, 3, 4}},
  };
  for (const auto& [text, days] : cases)
    EXPECT_EQ(parseWeekdays(text), days) << text;
}

TEST(WeekdayListTest, TakesNothingElse) {
  for (const char* text :
       {"",     "monday",   "mo",          "m",       "mon,",   ",mon",    "mon,,tue",      "mon-",
        "-fri", "mon--fri", "mon-tue-wed", "mon fri", " mon",   "mon ",    "mon;tue",       "1",
        "1-5",  "all,mon",  "every",       "lun",     "mon-fr", "wed-all", "MONDAY-friday", "mon\n"})
    EXPECT_EQ(parseWeekdays(text), std::nullopt) << '"' << text << '"';
}

TEST(WeekdayListTest, NamesEachWeekday) {
  std::string names;
  for (unsigned day = 1; day <= 7; ++day)
    names += std::string(weekdayName(day)) + " ";
  EXPECT_EQ(names, "mon tue wed thu fri sat sun ");
}

}  // namespace
}  // namespace kelvara::parent
