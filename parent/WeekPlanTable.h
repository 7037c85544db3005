#pragma once

#include <string>
#include <vector>

namespace kelvara::parent {

// The week's budgets (minutes, Monday first) a line a weekday, today's marked.
std::string weekPlanTable(const std::vector<unsigned>& minutes, unsigned todayIso);

}  // namespace kelvara::parent
