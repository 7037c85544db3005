/*
 * Turns the guard's refusal name into a message and an exit status by exact comparison; a name not
 * listed here is quoted as it came and ends in status 2.
 */
#include "parent/GuardRefusal.h"

#include <ostream>

namespace kelvara::parent {

int refusalStatus(const std::string& refusal, const char* whenInvalid, std::ostream& err) {
  if (refusal == "WrongPassword") {
    err << "kelvara: the guard refused: wrong password\n";
    return 3;
  }
  if (refusal == "TooSoon") {
    err << "kelvara: the guard refused: too soon after a wrong password; wait a minute and try again\n";
    return 3;
  }
  if (refusal == "Invalid") {
    err << "kelvara: the guard refused: " << whenInvalid << "\n";
    return 2;
  }
  err << "kelvara: the guard refused (" << refusal << ")\n";
  return 2;
}

}  // namespace kelvara::parent
