#include "parent/GuardClient.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"
#include "parent/GuardRefusal.h"

#include <cerrno>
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

bool GuardClient::present() {
  if (bus_ == nullptr) {
    err_ << "kelvara: no guard answers: " << problem_ << "\n";
    return false;
  }
  sd_bus_creds* owner = nullptr;
  const int result = sd_bus_get_name_creds(bus_, guard::GuardBus::kName, 0, &owner);
  sd_bus_creds_unref(owner);
  if (result < 0) {
    err_ << "kelvara: no guard answers (is kelvara-guard.service running?): "
         << (result == -ENXIO || result == -ESRCH ? "nobody holds org.kelvara.Guard on the system bus"
                                                  : std::strerror(-result))
         << "\n";
    return false;
  }
  return true;
}

sd_bus_message* GuardClient::newCall(const char* member) {
  if (bus_ == nullptr) {
    err_ << "kelvara: no guard answers: " << problem_ << "\n";
    return nullptr;
  }
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &request, guard::GuardBus::kName, guard::GuardBus::kPath,
                                              guard::GuardBus::kInterface, member);
  if (result >= 0) result = sd_bus_message_set_auto_start(request, 0);
  if (result < 0) {
    err_ << "kelvara: no call to the guard: " << std::strerror(-result) << "\n";
    return sd_bus_message_unref(request);
  }
  return request;
}

sd_bus_message* GuardClient::call(const char* member, const char* types, ...) {
  sd_bus_message* request = newCall(member);
  if (request == nullptr) return nullptr;
  if (types != nullptr && *types != '\0') {
    va_list arguments;
    va_start(arguments, types);
    const int result = sd_bus_message_appendv(request, types, arguments);
    va_end(arguments);
    if (result < 0) {
      err_ << "kelvara: no call to the guard: " << std::strerror(-result) << "\n";
      sd_bus_message_unref(request);
      return nullptr;
    }
  }
  return call(request);
}

sd_bus_message* GuardClient::call(sd_bus_message* request) {
  if (request == nullptr) return nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  refusal_.clear();
  const int result = sd_bus_call(bus_, request, 0, &error, &reply);
  if (result < 0) {
    const std::string name = sd_bus_error_is_set(&error) ? error.name : "";
    if (name.compare(0, kRefusal.size(), kRefusal) == 0) {
      refusal_ = name.substr(kRefusal.size());
    } else if (name == SD_BUS_ERROR_UNKNOWN_METHOD) {
      err_ << "kelvara: the running guard does not know " << sd_bus_message_get_member(request)
           << ": is it older than this command? (restart kelvara-guard.service after an upgrade)\n";
    } else {
      // The bus's and the guard's messages name no password.
      err_ << "kelvara: no guard answers (is kelvara-guard.service running?): "
           << (sd_bus_error_is_set(&error) ? error.message : std::strerror(-result)) << "\n";
    }
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(request);
  return reply;
}

int GuardClient::failed(const char* whenInvalid) const {
  if (refusal_.empty()) return 1;
  return refusalStatus(refusal_, whenInvalid, err_);
}

}  // namespace kelvara::parent
