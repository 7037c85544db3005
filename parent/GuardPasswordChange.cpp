#include "parent/GuardPasswordChange.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"
#include "parent/PasswordPrompt.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <ostream>
#include <string>

namespace kelvara::parent {

namespace {

bool isPassword(const std::string& text) {
  return !text.empty() && text.size() <= 8 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

int changeGuardPassword(std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  const auto current = askPassword("parent password: ", in, prompts);
  const auto first =
      current ? askPassword("new parent password (1 to 8 digits): ", in, prompts) : std::nullopt;
  const auto second = first ? askPassword("the new password again: ", in, prompts) : std::nullopt;
  if (!second) {
    err << "kelvara: no password given\n";
    return 2;
  }
  if (!isPassword(*first)) {
    err << "kelvara: a parent password is 1 to 8 digits\n";
    return 2;
  }
  if (*first != *second) {
    err << "kelvara: the new passwords differ\n";
    return 2;
  }
  std::string problem;
  sd_bus* bus = guard::openSystemBus(problem);
  if (bus == nullptr) {
    err << "kelvara: no guard answers: " << problem << "\n";
    return 1;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result =
      sd_bus_call_method(bus, guard::GuardBus::kName, guard::GuardBus::kPath, guard::GuardBus::kInterface,
                         "SetPassword", &error, nullptr, "ss", current->c_str(), first->c_str());
  int code = 0;
  if (result >= 0) {
    out << "the parent password is changed\n";
  } else if (sd_bus_error_has_name(&error, "org.kelvara.Guard.WrongPassword")) {
    err << "kelvara: that is not the parent password\n";
    code = 3;
  } else if (sd_bus_error_has_name(&error, "org.kelvara.Guard.TooSoon")) {
    err << "kelvara: too soon after a wrong password: try again in a minute\n";
    code = 3;
  } else {
    // The guard's message names no password; the bus's own errors do not either.
    err << "kelvara: no guard answers (is kelvara-guard.service running?): "
        << (sd_bus_error_is_set(&error) ? error.message : std::strerror(-result)) << "\n";
    code = 1;
  }
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return code;
}

}  // namespace kelvara::parent
