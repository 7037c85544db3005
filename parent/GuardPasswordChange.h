#pragma once

#include "parent/GuardLink.h"

#include <iosfwd>

namespace kelvara::parent {

// Asks for the parent password, then the new one twice, and gives them to the running guard: 0
// when it took the new one, 1 when no guard answers, 2 for a new password that is no password (1
// to 8 digits) or that differs the second time, 3 when the guard refused the current one.
int changeGuardPassword(GuardLink& guard, const AskPassword& ask, std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
