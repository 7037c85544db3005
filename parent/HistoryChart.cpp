/*
 * Draws one text row per day, ending in a bar. A first pass over the days finds the largest time
 * allowed or used, and a second scales the bars to it, so they can be compared between days and
 * the longest has 30 cells.
 */
#include "parent/HistoryChart.h"

#include <algorithm>
#include <cstdio>

namespace kelvara::parent {

namespace {

constexpr int kBarCells = 30;
// Used within the budget, used beyond it (extra time, a raise, a save), the budget's unused part,
// the extra time's unused part.
constexpr const char* kUsed = "\u2588";
constexpr const char* kBeyond = "\u2593";
constexpr const char* kUnused = "\u00b7";
constexpr const char* kExtraUnused = "\u2591";

int cells(int seconds, int scale) {
  // Rounds to the nearest cell: at a scale of 7200, 3000 seconds give (90000 + 3600) / 7200 = 13.
  // The product is widened to keep it from overflowing int, and a scale of 0, when no day has any
  // time, would otherwise divide by zero.
  return scale == 0 ? 0 : static_cast<int>((static_cast<long long>(seconds) * kBarCells + scale / 2) / scale);
}

std::string minutes(int seconds) {
  char text[16];
  // Whole minutes, rounded down: 119 seconds show as 1 min.
  std::snprintf(text, sizeof text, "%3d min", seconds / 60);
  return text;
}

}  // namespace

std::string historyChart(const std::vector<guard::DayRecord>& days) {
  if (days.empty()) return "no days counted yet\n";
  int scale = 0;
  for (const auto& day : days)
    scale = std::max({scale, day.budgetSeconds + day.extraSeconds, day.usedSeconds});
  std::string out = "day         budget      used     extra  restorations\n";
  for (const auto& day : days) {
    const int used = cells(day.usedSeconds, scale);
    const int budget = cells(day.budgetSeconds, scale);
    const int allowed = cells(day.budgetSeconds + day.extraSeconds, scale);
    std::string bar;
    // With budget 20, allowed 30 and used 25, the bar is 20 cells of kUsed, 5 of kBeyond and 5 of
    // kExtraUnused.
    for (int cell = 0; cell < std::max(used, allowed); ++cell)
      bar += cell < used ? (cell < budget ? kUsed : kBeyond) : (cell < budget ? kUnused : kExtraUnused);
    char restorations[16];
    std::snprintf(restorations, sizeof restorations, "%12d", day.restorations);
    out += day.day + "  " + minutes(day.budgetSeconds) + "  " + minutes(day.usedSeconds) + "  " +
           minutes(day.extraSeconds) + "  " + restorations + "  " + bar + "\n";
  }
  return out;
}

}  // namespace kelvara::parent
