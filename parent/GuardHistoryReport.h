#pragma once

#include <iosfwd>

namespace kelvara::parent {

class GuardLink;

// Asks the running guard for the latest days and prints their chart: 0 when it answered, 1 when
// no guard did (the client said why).
int printGuardHistory(GuardLink& guard, unsigned days, std::ostream& out);

}  // namespace kelvara::parent
