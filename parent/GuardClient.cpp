#include "parent/GuardClient.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"

#include <cstdarg>
#include <cstring>
#include <ostream>

namespace kelvara::parent {

namespace {

constexpr std::string_view kRefusal = "org.kelvara.Guard.";

}  // namespace

GuardClient::GuardClient(std::ostream& err) : err_(err), bus_(guard::openSystemBus(problem_)) {}

GuardClient::~GuardClient() {
  sd_bus_flush_close_unref(bus_);
}

sd_bus_message* GuardClient::call(const char* member, const char* types, ...) {
  if (bus_ == nullptr) {
    err_ << "kelvara: no guard answers: " << problem_ << "\n";
    return nullptr;
  }
  sd_bus_message* request = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int result = sd_bus_message_new_method_call(bus_, &request, guard::GuardBus::kName, guard::GuardBus::kPath,
                                              guard::GuardBus::kInterface, member);
  if (result >= 0) result = sd_bus_message_set_auto_start(request, 0);
  if (result >= 0 && types != nullptr && *types != '\0') {
    va_list arguments;
    va_start(arguments, types);
    result = sd_bus_message_appendv(request, types, arguments);
    va_end(arguments);
  }
  if (result >= 0) result = sd_bus_call(bus_, request, 0, &error, &reply);
  sd_bus_message_unref(request);
  if (result < 0) {
    const std::string name = sd_bus_error_is_set(&error) ? error.name : "";
    if (name.compare(0, kRefusal.size(), kRefusal) == 0) {
      refusal_ = name.substr(kRefusal.size());
    } else {
      // The bus's and the guard's messages name no password.
      err_ << "kelvara: no guard answers (is kelvara-guard.service running?): "
           << (sd_bus_error_is_set(&error) ? error.message : std::strerror(-result)) << "\n";
    }
  }
  sd_bus_error_free(&error);
  return reply;
}

}  // namespace kelvara::parent
