/*
 * Prints the guard's status text unchanged, with no newline added; without an answer, out stays
 * untouched.
 */
#include "parent/GuardStatus.h"

#include "parent/GuardLink.h"

#include <ostream>

namespace kelvara::parent {

int printGuardStatus(GuardLink& guard, std::ostream& out) {
  const auto text = guard.status();
  if (!text) return 1;
  out << *text;
  return 0;
}

}  // namespace kelvara::parent
