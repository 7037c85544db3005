#pragma once

#include <string>
#include <vector>

namespace kelvara::parent {

// One day as the guard's History answers it.
struct HistoryDay {
  std::string day;  // yyyy-mm-dd
  int budgetSeconds = 0;
  int usedSeconds = 0;
  int restorations = 0;
  int extraSeconds = 0;  // extra time the parent gave that day
};

// The days as the parent reads them in a terminal: per day the budget, the minutes used, the
// extra minutes given and the restorations, and a bar of the time used against the budget and the
// extra time, all bars to one scale.
std::string historyChart(const std::vector<HistoryDay>& days);

}  // namespace kelvara::parent
