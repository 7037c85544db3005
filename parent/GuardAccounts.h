#pragma once

#include "parent/GuardLink.h"

#include <iosfwd>
#include <string>

namespace kelvara::parent {

// Asks for the parent password and has the guard never count the account (exempt) or count it
// again: 0 when the guard took it, 1 when no guard answers, 2 for a name that is no account on
// the machine or when no password came, 3 for a wrong password or one too soon after it.
int setAccountExempt(GuardLink& guard, const std::string& user, bool exempt, const AskPassword& ask,
                     std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
