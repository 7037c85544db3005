/*
 * Asks for the parent password through whatever prompt the caller supplies.
 */
#include "parent/GuardLink.h"

#include <ostream>

namespace kelvara::parent {

std::optional<std::string> askParentPassword(const AskPassword& ask, std::ostream& err) {
  auto password = ask("parent password: ");
  // Only an ended input is reported; an empty line, if the prompt returns one, goes on to the
  // guard.
  if (!password) err << "kelvara: no password given\n";
  return password;
}

}  // namespace kelvara::parent
