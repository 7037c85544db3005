#pragma once

#include "parent/GuardLink.h"

#include <iosfwd>
#include <vector>

namespace kelvara::parent {

// Prints the guard's week of budgets, today's marked: 0 when it answered, 1 when no guard did.
int printWeekPlan(GuardLink& guard, std::ostream& out);

// Asks for the parent password and sets the budget of the weekdays (ISO numbers, 1 = Monday) to
// minutes, then prints the week and what is left today: 0 when the guard took it, 1 when no guard
// answers, 2 when it did not take it or no password came, 3 for a wrong password or one too soon.
int setWeekPlan(GuardLink& guard, unsigned minutes, const std::vector<unsigned>& weekdays,
                const AskPassword& ask, std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
