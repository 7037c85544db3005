#pragma once

#include <iosfwd>

namespace kelvara::parent {

class GuardLink;

// Asks the running guard for its status and prints it: 0 when it answered, 1 when no guard did
// (the client said why).
int printGuardStatus(GuardLink& guard, std::ostream& out);

}  // namespace kelvara::parent
