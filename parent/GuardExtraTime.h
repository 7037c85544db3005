#pragma once

#include "parent/GuardLink.h"

#include <iosfwd>

namespace kelvara::parent {

// Asks for the parent password and gives today minutes more (answering the child's open request
// if there is one), then prints what is left: 0 when the guard took it, 1 when no guard answers,
// 2 when it did not take it or no password came, 3 for a wrong password or one too soon after it.
int giveExtraTime(GuardLink& guard, unsigned minutes, const AskPassword& ask, std::ostream& out,
                  std::ostream& err);

// Asks for the parent password and answers the child's open request "no": the exit statuses as
// above, 2 also when no request is open.
int refuseRequest(GuardLink& guard, const AskPassword& ask, std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
