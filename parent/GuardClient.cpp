/*
 * Carries the commands' calls to the guard as sd-bus method calls. A call is made by newCall,
 * filled with its arguments and sent by call(request), which sorts the outcome into a reply, a
 * refusal by the guard kept in refusal_, or a failure said on err_. The public methods wrap this:
 * those that read unpack the reply and release it, those that change something only ask taken()
 * whether a reply came. failed() reads the refusal_ of the latest call, so it must be asked before
 * another call is made.
 */
#include "parent/GuardClient.h"

#include "guard/linux/GuardBus.h"
#include "guard/linux/SystemBus.h"
#include "parent/GuardRefusal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace kelvara::parent {

namespace {

// Error names that begin with this are the guard's own refusals; what follows the last dot is
// kept, so "org.kelvara.Guard.TooSoon" becomes "TooSoon".
constexpr std::string_view kRefusal = "org.kelvara.Guard.";

}  // namespace

// A bus that does not open is no failure here: bus_ is then null, and present() and newCall() say
// problem_ when the client is used.
GuardClient::GuardClient(std::ostream& err) : err_(err), bus_(guard::openSystemBus(problem_)) {}

GuardClient::~GuardClient() {
  // Sends what is still queued before closing; a null bus is accepted and does nothing.
  sd_bus_flush_close_unref(bus_);
}

// Only looks up who owns the name and calls no method of the guard, so it leaves refusal_ as it
// was.
bool GuardClient::present() {
  if (bus_ == nullptr) {
    err_ << "kelvara: no guard answers: " << problem_ << "\n";
    return false;
  }
  sd_bus_creds* owner = nullptr;
  // The mask 0 asks for no credentials: only whether the lookup succeeds matters. The owner is
  // released before the result is looked at, which is fine for null too.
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

// Clears refusal_ first, so that when no call can be made, failed() gives 1 and not the status of
// an earlier refusal.
sd_bus_message* GuardClient::newCall(const char* member) {
  refusal_.clear();
  if (bus_ == nullptr) {
    err_ << "kelvara: no guard answers: " << problem_ << "\n";
    return nullptr;
  }
  sd_bus_message* request = nullptr;
  int result = sd_bus_message_new_method_call(bus_, &request, guard::GuardBus::kName, guard::GuardBus::kPath,
                                              guard::GuardBus::kInterface, member);
  // Without this the bus may start an activatable service to answer the call, and a guard that is
  // not running would go unnoticed.
  if (result >= 0) result = sd_bus_message_set_auto_start(request, 0);
  if (result < 0) {
    err_ << "kelvara: no call to the guard: " << std::strerror(-result) << "\n";
    // The unref returns null, so this both releases the half-made request and gives the caller its
    // null.
    return sd_bus_message_unref(request);
  }
  return request;
}

// The variable arguments must match the types string exactly, as in printf: "su" takes a const
// char* and then a 32-bit unsigned, hence the casts to std::uint32_t at the callers. An empty
// string sends a call without arguments.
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

// Owns the request from here on and releases it whether or not the guard replied; callers must not
// touch it afterwards. The reply, when there is one, is the caller's to release.
sd_bus_message* GuardClient::call(sd_bus_message* request) {
  if (request == nullptr) return nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  refusal_.clear();
  // The timeout 0 stands for sd-bus's default, so a silent guard does not hold the command
  // forever.
  const int result = sd_bus_call(bus_, request, 0, &error, &reply);
  if (result < 0) {
    // A call can fail without a bus error set; the name is then empty, matches neither case below,
    // and the errno text is printed. The copy also lets the name outlive the error.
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
  // Freed only after the messages above are printed, because error.message belongs to it. The
  // request too had to live until its member name was printed.
  sd_bus_error_free(&error);
  sd_bus_message_unref(request);
  return reply;
}

// Only the pointer's value is compared after the unref, never what it pointed to; a null reply may
// be unreferenced.
bool GuardClient::taken(sd_bus_message* reply) {
  sd_bus_message_unref(reply);
  return reply != nullptr;
}

std::optional<std::string> GuardClient::status() {
  sd_bus_message* reply = call("Status", "");
  const char* text = nullptr;
  std::optional<std::string> status;
  // The text lies inside the reply, so it is copied into the optional's string before the reply is
  // released.
  if (reply != nullptr && sd_bus_message_read(reply, "s", &text) >= 0) status = text;
  sd_bus_message_unref(reply);
  return status;
}

std::optional<std::vector<guard::DayRecord>> GuardClient::history(unsigned days) {
  sd_bus_message* reply = call("History", "u", static_cast<std::uint32_t>(days));
  if (reply == nullptr) return std::nullopt;
  std::vector<guard::DayRecord> records;
  // Both entering and reading return more than 0 for success, 0 at the end of the array and a
  // negative errno for a failure, so one result drives the loop. An empty array gives an empty
  // list, which is an answer and not a failure.
  int result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(suuuu)");
  while (result > 0) {
    const char* day = nullptr;
    std::uint32_t budget = 0;
    std::uint32_t used = 0;
    std::uint32_t restorations = 0;
    std::uint32_t extra = 0;
    result = sd_bus_message_read(reply, "(suuuu)", &day, &budget, &used, &restorations, &extra);
    if (result > 0)
      records.push_back({day, static_cast<int>(budget), static_cast<int>(used),
                         static_cast<int>(restorations), static_cast<int>(extra)});
  }
  sd_bus_message_unref(reply);
  // A row that does not read discards the rows before it: the caller gets the whole history or
  // nothing.
  if (result < 0) {
    err_ << "kelvara: the guard's answer does not read\n";
    return std::nullopt;
  }
  return records;
}

std::optional<std::vector<unsigned>> GuardClient::plan() {
  sd_bus_message* reply = call("Plan", "");
  if (reply == nullptr) return std::nullopt;
  const void* data = nullptr;
  std::size_t size = 0;
  // The size is in bytes and data points into the reply: seven days of four bytes are 28. Any
  // other size leaves minutes empty, which is reported below, and the values are copied out before
  // the unref.
  const int result = sd_bus_message_read_array(reply, SD_BUS_TYPE_UINT32, &data, &size);
  std::vector<unsigned> minutes;
  if (result >= 0 && size == 7 * sizeof(std::uint32_t)) {
    const auto* values = static_cast<const std::uint32_t*>(data);
    minutes.assign(values, values + 7);
  }
  sd_bus_message_unref(reply);
  if (minutes.empty()) {
    err_ << "kelvara: the guard's answer does not read\n";
    return std::nullopt;
  }
  return minutes;
}

std::optional<GuardToday> GuardClient::today() {
  sd_bus_message* reply = call("Today", "");
  if (reply == nullptr) return std::nullopt;
  GuardToday today;
  const char* state = nullptr;
  // sd-bus writes a boolean as an int; reading into a bool would write past it.
  int paused = 0;
  int exempt = 0;
  // The five values, or one structure of them.
  char type = 0;
  // Looks at the first type without consuming it. For a structure the reader steps inside, and
  // from there the same "ubbus" reads either form.
  int result = sd_bus_message_peek_type(reply, &type, nullptr);
  const bool structure = result > 0 && type == SD_BUS_TYPE_STRUCT;
  if (structure) result = sd_bus_message_enter_container(reply, SD_BUS_TYPE_STRUCT, "ubbus");
  if (result >= 0)
    result = sd_bus_message_read(reply, "ubbus", &today.remainingSeconds, &paused, &exempt, &today.requestId,
                                 &state);
  if (result >= 0) today.requestState = state;
  sd_bus_message_unref(reply);
  if (result < 0) return std::nullopt;
  today.paused = paused != 0;
  today.exempt = exempt != 0;
  return today;
}

bool GuardClient::give(const std::string& password, unsigned minutes) {
  return taken(call("Give", "su", password.c_str(), static_cast<std::uint32_t>(minutes)));
}

bool GuardClient::refuse(const std::string& password) {
  return taken(call("Refuse", "s", password.c_str()));
}

bool GuardClient::setPlan(const std::string& password, unsigned minutes,
                          const std::vector<unsigned>& weekdays) {
  refusal_.clear();
  sd_bus_message* request = newCall("SetPlan");
  if (request == nullptr) return false;
  // The array is appended as raw bytes, so its elements must have the width of the bus type: two
  // weekdays make 8 bytes.
  const std::vector<std::uint32_t> days(weekdays.begin(), weekdays.end());
  int result = sd_bus_message_append(request, "su", password.c_str(), static_cast<std::uint32_t>(minutes));
  if (result >= 0)
    result =
        sd_bus_message_append_array(request, SD_BUS_TYPE_UINT32, days.data(), days.size() * sizeof days[0]);
  if (result < 0) {
    // call(request) is not reached on this path, so the request has to be released here.
    sd_bus_message_unref(request);
    err_ << "kelvara: no call to the guard\n";
    return false;
  }
  return taken(call(request));
}

bool GuardClient::setExempt(const std::string& password, const std::string& user, bool exempt) {
  return taken(call(exempt ? "Exempt" : "Limit", "ss", password.c_str(), user.c_str()));
}

bool GuardClient::pauseDay(const std::string& password) {
  return taken(call("PauseDay", "s", password.c_str()));
}

bool GuardClient::setPassword(const std::string& current, const std::string& next) {
  return taken(call("SetPassword", "ss", current.c_str(), next.c_str()));
}

bool GuardClient::resume() {
  return taken(call("Resume", ""));
}

// An empty refusal_ covers a bus that did not open, a call that could not be made and an error
// that is not the guard's own; err_ has been told already, so only the status is given.
int GuardClient::failed(const char* whenInvalid) const {
  if (refusal_.empty()) return 1;
  return refusalStatus(refusal_, whenInvalid, err_);
}

}  // namespace kelvara::parent
