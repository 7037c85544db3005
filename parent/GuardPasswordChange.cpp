#include "parent/GuardPasswordChange.h"

#include "budget/ParentPassword.h"
#include "parent/GuardClient.h"
#include "parent/PasswordPrompt.h"

#include <ostream>
#include <string>

namespace kelvara::parent {

int changeGuardPassword(std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  const auto current = askPassword("parent password: ", in, prompts);
  const auto first =
      current ? askPassword("new parent password (1 to 8 digits): ", in, prompts) : std::nullopt;
  const auto second = first ? askPassword("the new password again: ", in, prompts) : std::nullopt;
  if (!second) {
    err << "kelvara: no password given\n";
    return 2;
  }
  if (!isParentPassword(*first)) {
    err << "kelvara: a parent password is 1 to 8 digits\n";
    return 2;
  }
  if (*first != *second) {
    err << "kelvara: the new passwords differ\n";
    return 2;
  }
  GuardClient guard(err);
  sd_bus_message* reply = guard.call("SetPassword", "ss", current->c_str(), first->c_str());
  sd_bus_message_unref(reply);
  if (reply != nullptr) {
    out << "the parent password is changed\n";
    return 0;
  }
  return guard.failed("the new password is no parent password");
}

}  // namespace kelvara::parent
