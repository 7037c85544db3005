/*
 * Turns weekday names into ISO numbers by marking days in a table of flags and reading it back
 * from 1 to 7, which drops duplicates and the order typed. One bad name rejects the whole list.
 */
#include "parent/WeekdayList.h"

#include "guard/WeekPlan.h"

#include <array>
#include <cctype>
#include <string>

namespace kelvara::parent {

namespace {

constexpr auto& kNames = guard::WeekPlan::kDayNames;

std::string lowered(std::string_view word) {
  std::string lower;
  for (const char c : word)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower;
}

std::optional<unsigned> dayNamed(std::string_view word) {
  const std::string lower = lowered(word);
  for (unsigned day = 0; day < kNames.size(); ++day)
    if (kNames[day] == lower) return day + 1;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<unsigned>> parseWeekdays(std::string_view text) {
  // Indexed by ISO number; slot 0 is no day, and the last loop passes over it.
  std::array<bool, 8> chosen{};
  if (lowered(text) == "all") {
    chosen.fill(true);
  } else {
    for (std::size_t begin = 0;;) {
      const std::size_t comma = text.find(',', begin);
      const std::string_view item =
          text.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
      // Without a dash the whole item is the first day and the last. An empty item, as after the
      // comma of "mon,", names no day and fails.
      const std::size_t dash = item.find('-');
      const auto first = dayNamed(item.substr(0, dash));
      const auto last = dash == std::string_view::npos ? first : dayNamed(item.substr(dash + 1));
      if (!first || !last) return std::nullopt;
      // The end is tested after the mark, so "mon" marks one day; 7 % 7 + 1 is 1, so "sat-mon"
      // marks 6, 7 and 1.
      for (unsigned day = *first;; day = day % 7 + 1) {
        chosen[day] = true;
        if (day == *last) break;
      }
      if (comma == std::string_view::npos) break;
      begin = comma + 1;
    }
  }
  std::vector<unsigned> days;
  for (unsigned day = 1; day <= 7; ++day)
    if (chosen[day]) days.push_back(day);
  return days;
}

std::string_view weekdayName(unsigned isoDay) {
  return isoDay >= 1 && isoDay <= 7 ? kNames[isoDay - 1] : "?";
}

}  // namespace kelvara::parent
