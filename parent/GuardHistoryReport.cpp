/*
 * Fetches the latest days from the guard and prints them as a chart.
 */
#include "parent/GuardHistoryReport.h"

#include "parent/GuardLink.h"
#include "parent/HistoryChart.h"

#include <ostream>

namespace kelvara::parent {

int printGuardHistory(GuardLink& guard, unsigned days, std::ostream& out) {
  const auto records = guard.history(days);
  // Only a missing answer is a failure: an empty list of days still goes to the chart and gives 0.
  if (!records) return 1;
  out << historyChart(*records);
  return 0;
}

}  // namespace kelvara::parent
