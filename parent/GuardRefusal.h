#pragma once

#include <iosfwd>
#include <string>

namespace kelvara::parent {

// The guard's refusal of a call (WrongPassword, TooSoon, Invalid or a name it may add), said on
// err, and the command's exit status: 3 for a password refused, 2 otherwise, with whenInvalid as
// the reason of Invalid. Whatever carries the call: the system bus or the Windows pipe.
int refusalStatus(const std::string& refusal, const char* whenInvalid, std::ostream& err);

}  // namespace kelvara::parent
