/*
 * Formats one line a weekday, counting from 1 so that the same number serves weekdayName and the
 * comparison with todayIso.
 */
#include "parent/WeekPlanTable.h"

#include "parent/WeekdayList.h"

#include <cstdio>

namespace kelvara::parent {

std::string weekPlanTable(const std::vector<unsigned>& minutes, unsigned todayIso) {
  std::string out;
  for (unsigned day = 1; day <= minutes.size(); ++day) {
    char line[48];
    // The precision stops at three characters, as a view's data need not end in a NUL.
    std::snprintf(line, sizeof line, "%.3s  %3u min%s\n", weekdayName(day).data(), minutes[day - 1],
                  day == todayIso ? "  (today)" : "");
    out += line;
  }
  return out;
}

}  // namespace kelvara::parent
