#include "parent/GuardAccounts.h"

#include "parent/GuardClient.h"
#include "parent/PasswordPrompt.h"

#include <ostream>

namespace kelvara::parent {

int setAccountExempt(const std::string& user, bool exempt, std::FILE* in, std::FILE* prompts,
                     std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call(exempt ? "Exempt" : "Limit", "ss", password->c_str(), user.c_str());
  if (reply == nullptr) {
    const std::string reason = "no account on this machine is named '" + user + "'";
    return guard.failed(reason.c_str());
  }
  sd_bus_message_unref(reply);
  out << user << (exempt ? " is exempt: the guard does not count its time\n" : " is counted again\n");
  return 0;
}

}  // namespace kelvara::parent
