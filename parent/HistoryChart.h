#pragma once

#include "guard/GuardHistory.h"

#include <string>
#include <vector>

namespace kelvara::parent {

// The days as the parent reads them in a terminal: per day the budget, the minutes used, the
// extra minutes given and the restorations, and a bar of the time used against the budget and the
// extra time, all bars to one scale.
std::string historyChart(const std::vector<guard::DayRecord>& days);

}  // namespace kelvara::parent
