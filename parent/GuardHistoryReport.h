#pragma once

#include <iosfwd>

namespace kelvara::parent {

// Asks the running guard for the latest days over the system bus and prints their chart: 0 when
// it answered, 1 with the reason on err when no guard did.
int printGuardHistory(unsigned days, std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
