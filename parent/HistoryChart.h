#pragma once

#include "guard/GuardHistory.h"

#include <string>
#include <vector>

namespace kelvara::parent {

// The days as the parent reads them in a terminal: per day the budget, the minutes used and the
// restorations, and a bar of the time used against the budget, all bars to one scale.
std::string historyChart(const std::vector<guard::DayRecord>& days);

}  // namespace kelvara::parent
