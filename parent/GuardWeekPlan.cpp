/*
 * Shows and sets the week of budgets through the guard, working out today's weekday here from the
 * local clock. After setting, it asks the guard afresh, so what it prints is the guard's state and
 * not the request echoed.
 */
#include "parent/GuardWeekPlan.h"

#include "parent/WeekPlanTable.h"

#include <ctime>
#include <ostream>

namespace kelvara::parent {

namespace {

// The guard's days are the machine's local days. The command is one thread: localtime's own
// buffer is nobody else's.
unsigned todayIso() {
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  // tm_wday counts from Sunday = 0, so Sunday gives (0 + 6) % 7 + 1 = 7 and Monday 1; 0 means no
  // day is known.
  return local == nullptr ? 0 : static_cast<unsigned>((local->tm_wday + 6) % 7 + 1);
}

}  // namespace

int printWeekPlan(GuardLink& guard, std::ostream& out) {
  const auto plan = guard.plan();
  if (!plan) return 1;
  out << weekPlanTable(*plan, todayIso());
  return 0;
}

int setWeekPlan(GuardLink& guard, unsigned minutes, const std::vector<unsigned>& weekdays,
                const AskPassword& ask, std::ostream& out, std::ostream& err) {
  if (!guard.present()) return 1;
  const auto password = askParentPassword(ask, err);
  if (!password) return 2;
  if (!guard.setPlan(*password, minutes, weekdays))
    return guard.failed("a budget is 0 to 999 minutes, on one or more weekdays");
  // The plan is already set here, so a failed read leaves its line out and the status stays 0.
  if (const auto plan = guard.plan()) out << weekPlanTable(*plan, todayIso());
  if (const auto today = guard.today()) out << leftToday(*today) << "\n";
  return 0;
}

}  // namespace kelvara::parent
