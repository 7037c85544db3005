#pragma once

#include <iosfwd>

namespace kelvara::parent {

// Asks the running guard for its status over the system bus and prints it: 0 when it answered,
// 1 with the reason on err when no guard did.
int printGuardStatus(std::ostream& out, std::ostream& err);

}  // namespace kelvara::parent
