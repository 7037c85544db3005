#pragma once

#include "parent/GuardLink.h"

#include <iosfwd>

namespace kelvara::parent {

// Asks for the parent password and holds the count until resumeCount or the day's end: 0 when the
// guard took it, 1 when no guard answers, 2 when no password came, 3 for a wrong password or one
// too soon after it.
int pauseDay(GuardLink& guard, const AskPassword& ask, std::ostream& out, std::ostream& err);

// Ends any pause (anyone may): 0, or 1 when no guard answers.
int resumeCount(GuardLink& guard, std::ostream& out);

}  // namespace kelvara::parent
