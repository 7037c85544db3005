#include "guard/linux/GuardBus.h"

#include "guard/GuardService.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvara::guard {

namespace {

constexpr const char* kWrongPassword = "org.kelvara.Guard.WrongPassword";
constexpr const char* kTooSoon = "org.kelvara.Guard.TooSoon";
constexpr const char* kInvalid = "org.kelvara.Guard.Invalid";
constexpr auto kAnyone = SD_BUS_VTABLE_UNPRIVILEGED;

GuardBus& of(void* self) {
  return *static_cast<GuardBus*>(self);
}

// An account's uid and login name, as the system's account database has them.
std::optional<GuardCalls::Account> accountNamed(const char* name) {
  passwd entry{};
  passwd* result = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
    return std::nullopt;
  GuardCalls::Account found{static_cast<std::uint32_t>(entry.pw_uid), entry.pw_name};
  // The ledger keeps the names in a list of "uid:name" entries.
  if (found.name.find_first_of(",:\n") != std::string::npos) return std::nullopt;
  return found;
}

std::string nameOf(std::uint32_t uid) {
  passwd entry{};
  passwd* result = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &result) == 0 &&
      result != nullptr)
    return entry.pw_name;
  return "uid " + std::to_string(uid);
}

// A refusal set in the error is sent by sd-bus itself when the handler returns it. A try too soon
// (after wrong passwords, or beyond the account's rate) names its wait at the end of the message
// ("try again in 42 s"): older programs read the name alone. The guard's calls know the wait.
int answer(const GuardBus& bus, sd_bus_message* message, GuardService::Answer answer, sd_bus_error* error) {
  switch (answer) {
    case GuardService::Answer::Accepted:
      return sd_bus_reply_method_return(message, "");
    case GuardService::Answer::WrongPassword:
      return sd_bus_error_set(error, kWrongPassword, "the password is not the parent's");
    case GuardService::Answer::TooSoon:
      return sd_bus_error_setf(error, kTooSoon, "too soon: try again in %d s", bus.calls().waitSeconds());
    case GuardService::Answer::Invalid:
      return sd_bus_error_set(error, kInvalid, "not a budget or a password this guard takes");
  }
  return -EINVAL;
}

}  // namespace

GuardBus::GuardBus(GuardService& service, std::ostream& log)
    : service_(service),
      calls_(
          service, [this] { tellNews(); }, log),
      log_(log) {}

GuardBus::~GuardBus() {
  detach();
}

int GuardBus::attach(sd_bus* bus) {
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Check", "s", "", &GuardBus::refusedLast<&GuardBus::onCheck>, kAnyone),
      SD_BUS_METHOD("Pause", "s", "", &GuardBus::refusedLast<&GuardBus::onPause>, kAnyone),
      SD_BUS_METHOD("Resume", "", "", &GuardBus::refusedLast<&GuardBus::onResume>, kAnyone),
      SD_BUS_METHOD("Saved", "sss", "", &GuardBus::refusedLast<&GuardBus::onSaved>, kAnyone),
      SD_BUS_METHOD("SetPassword", "ss", "", &GuardBus::refusedLast<&GuardBus::onSetPassword>, kAnyone),
      SD_BUS_METHOD("Status", "", "s", &GuardBus::refusedLast<&GuardBus::onStatus>, kAnyone),
      SD_BUS_METHOD("Overview", "", "a{sv}", &GuardBus::refusedLast<&GuardBus::onOverview>, kAnyone),
      SD_BUS_METHOD("History", "u", "a(suuuu)", &GuardBus::refusedLast<&GuardBus::onHistory>, kAnyone),
      SD_BUS_METHOD("Give", "su", "", &GuardBus::refusedLast<&GuardBus::onGive>, kAnyone),
      SD_BUS_METHOD("Refuse", "s", "", &GuardBus::refusedLast<&GuardBus::onRefuse>, kAnyone),
      SD_BUS_METHOD("Plan", "", "au", &GuardBus::refusedLast<&GuardBus::onPlan>, kAnyone),
      SD_BUS_METHOD("SetPlan", "suau", "", &GuardBus::refusedLast<&GuardBus::onSetPlan>, kAnyone),
      SD_BUS_METHOD("Exempt", "ss", "", &GuardBus::refusedLast<&GuardBus::onExempt>, kAnyone),
      SD_BUS_METHOD("Limit", "ss", "", &GuardBus::refusedLast<&GuardBus::onLimit>, kAnyone),
      SD_BUS_METHOD("PauseDay", "s", "", &GuardBus::refusedLast<&GuardBus::onPauseDay>, kAnyone),
      SD_BUS_METHOD("Ask", "", "u", &GuardBus::refusedLast<&GuardBus::onAsk>, kAnyone),
      SD_BUS_METHOD("Today", "", "ubbus", &GuardBus::refusedLast<&GuardBus::onToday>, kAnyone),
      SD_BUS_METHOD("Pair", "ss", "s", &GuardBus::refusedLast<&GuardBus::onPair>, kAnyone),
      SD_BUS_METHOD("Pairings", "s", "a(sss)", &GuardBus::refusedLast<&GuardBus::onPairings>, kAnyone),
      SD_BUS_METHOD("Unpair", "ss", "", &GuardBus::refusedLast<&GuardBus::onUnpair>, kAnyone),
      SD_BUS_METHOD("UnpairToken", "s", "", &GuardBus::refusedLast<&GuardBus::onUnpairToken>, kAnyone),
      SD_BUS_SIGNAL("Changed", "", 0),
      SD_BUS_VTABLE_END};
  detach();
  if (!standard_) standard_ = std::make_unique<StandardCalls>(kPath, kInterface, kVtable);
  bus_ = sd_bus_ref(bus);
  callers_.attach(bus_);
  refusals_.attach(bus_);
  int result = sd_bus_add_object_vtable(bus_, &object_, kPath, kInterface, kVtable, this);
  if (result >= 0) result = sd_bus_add_filter(bus_, &filter_, &GuardBus::onOtherCall, this);
  if (result >= 0)
    result = sd_bus_request_name_async(bus_, &nameRequest_, kName, 0, &GuardBus::onNameAnswer, this);
  if (result < 0) {
    log_ << "kelvara-guard: cannot offer " << kName << " on the system bus: " << std::strerror(-result)
         << std::endl;
    detach();
  }
  return result;
}

void GuardBus::detach() {
  if (pauser_ != nullptr) service_.resume("the bus went away");
  pauser_ = sd_bus_track_unref(pauser_);
  callers_.detach();
  refusals_.detach();
  nameRequest_ = sd_bus_slot_unref(nameRequest_);
  filter_ = sd_bus_slot_unref(filter_);
  object_ = sd_bus_slot_unref(object_);
  bus_ = sd_bus_unref(bus_);
}

void GuardBus::tick() {
  if (!service_.paused()) pauser_ = sd_bus_track_unref(pauser_);
  calls_.tick();
  tellNews();
}

template <sd_bus_message_handler_t handler>
int GuardBus::refusedLast(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const int result = handler(message, self, error);
  return bus.refusals_.take(message, bus.callers_.known(message), result, error);
}

// The caller's account as the bus daemon knows it, never what the caller says.
int GuardBus::callerOf(sd_bus_message* message, sd_bus_error* error, std::uint32_t& uid) {
  return callers_.callerOf(message, error, uid);
}

void GuardBus::tellNews() {
  if (!service_.takeNews() || bus_ == nullptr) return;
  if (const int result = sd_bus_emit_signal(bus_, kPath, kInterface, "Changed", nullptr); result < 0)
    log_ << "kelvara-guard: cannot tell the programs of a change: " << std::strerror(-result) << std::endl;
}

int GuardBus::onOtherCall(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  if (!sd_bus_message_is_method_call(message, nullptr, nullptr) || bus.standard_->own(message)) return 0;
  std::uint32_t uid = 0;
  int result = bus.callerOf(message, error, uid);
  if (result == 0)
    result = bus.calls_.other(uid) == GuardService::Answer::Accepted
                 ? bus.standard_->answer(message, error)
                 : answer(bus, message, GuardService::Answer::TooSoon, error);
  result = bus.refusals_.take(message, bus.callers_.known(message), result, error);
  // Answered here, or its error set for sd-bus to send: nothing more is done with it.
  return result < 0 ? result : 1;
}

int GuardBus::onNameAnswer(sd_bus_message* reply, void* self, sd_bus_error* /*error*/) {
  if (const sd_bus_error* failed = sd_bus_message_get_error(reply); failed != nullptr)
    of(self).log_ << "kelvara-guard: the bus did not give the name " << kName << ": " << failed->message
                  << ": the parent's requests are not heard" << std::endl;
  return 0;
}

int GuardBus::onCheck(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.check(uid, password), error);
}

int GuardBus::onPause(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto verdict = bus.calls_.pause(uid, password);
  if (verdict == GuardService::Answer::Accepted) {
    // The pause lasts while the program that asked for it is on the bus: killed, it ends.
    bus.pauser_ = sd_bus_track_unref(bus.pauser_);
    if (sd_bus_track_new(bus.bus_, &bus.pauser_, &GuardBus::onPauserGone, self) >= 0)
      sd_bus_track_add_sender(bus.pauser_, message);
  }
  return answer(bus, message, verdict, error);
}

int GuardBus::onPauserGone(sd_bus_track* /*track*/, void* self) {
  auto& bus = of(self);
  bus.pauser_ = sd_bus_track_unref(bus.pauser_);
  bus.calls_.pauserGone();
  return 0;
}

int GuardBus::onResume(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t uid = 0;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.resume(uid, "resumed over the bus"), error);
}

int GuardBus::onSaved(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  const char* settime = nullptr;
  const char* newPassword = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "sss", &password, &settime, &newPassword); result < 0)
    return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.saved(uid, password, settime, newPassword), error);
}

int GuardBus::onSetPassword(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* current = nullptr;
  const char* newPassword = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "ss", &current, &newPassword); result < 0)
    return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.password(uid, current, newPassword), error);
}

int GuardBus::onStatus(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t uid = 0;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto status = bus.calls_.status(uid);
  if (!status) return answer(bus, message, GuardService::Answer::TooSoon, error);
  return sd_bus_reply_method_return(message, "s", status->c_str());
}

// The status as typed fields, a{sv} so that a newer guard may add one without breaking a reader.
// Anyone may read it, as the status: it holds nothing the status does not show.
int GuardBus::onOverview(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t uid = 0;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto overview = bus.calls_.overview(uid);
  if (!overview) return answer(bus, message, GuardService::Answer::TooSoon, error);
  const GuardOverview& shown = *overview;
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_return(message, &reply);
  if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "{sv}");
  // One entry whose value is an array of structures, each appended by add.
  const auto list = [&](const char* key, const char* type, const char* member, const auto& items, auto add) {
    if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_DICT_ENTRY, "sv");
    if (result >= 0) result = sd_bus_message_append(reply, "s", key);
    if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_VARIANT, type);
    if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, member);
    for (const auto& item : items)
      if (result >= 0) result = add(item);
    for (int level = 0; level < 3; ++level)
      if (result >= 0) result = sd_bus_message_close_container(reply);
  };
  const auto count = [](int value) { return static_cast<std::uint32_t>(value < 0 ? 0 : value); };
  if (result >= 0 && shown.known)
    result = sd_bus_message_append(reply, "{sv}{sv}", "day", "s", shown.day.c_str(), "budgetSeconds", "u",
                                   count(shown.budgetSeconds));
  if (result >= 0)
    result = sd_bus_message_append(
        reply, "{sv}{sv}{sv}{sv}", "remainingSeconds", "u", count(shown.remainingSeconds), "pause", "s",
        GuardOverview::pauseName(shown.pause), "countedBy", "s",
        GuardOverview::countedByName(shown.countedBy), "extraSeconds", "u", count(shown.extraSeconds));
  if (result >= 0)
    result = sd_bus_message_append(
        reply, "{sv}{sv}{sv}{sv}{sv}", "requestId", "u", shown.request.id, "requestState", "s",
        GuardOverview::stateName(shown.request.state), "requestFrom", "s", shown.request.who.c_str(),
        "requestAt", "s", shown.request.at.c_str(), "requestMinutes", "u", count(shown.request.givenMinutes));
  list("countedSessions", "a(ss)", "(ss)", shown.counted, [&](const GuardOverview::Session& session) {
    return sd_bus_message_append(reply, "(ss)", session.id.c_str(), session.user.c_str());
  });
  list("exempt", "a(us)", "(us)", shown.exempt, [&](const GuardOverview::Account& account) {
    return sd_bus_message_append(reply, "(us)", account.uid, account.name.c_str());
  });
  list("plan", "au", "u", shown.plan.all(),
       [&](int minutes) { return sd_bus_message_append(reply, "u", count(minutes)); });
  list("restorations", "a(ssssu)", "(ssssu)", shown.restorations,
       [&](const GuardOverview::Restoration& restoration) {
         return sd_bus_message_append(reply, "(ssssu)", restoration.kind.c_str(), restoration.detail.c_str(),
                                      restoration.firstAt.c_str(), restoration.lastAt.c_str(),
                                      count(restoration.times));
       });
  if (result >= 0) result = sd_bus_message_close_container(reply);
  if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

// The latest days first: the day, its budget, the seconds used, the restorations and the seconds
// given on top, as anyone
// may read them (as the status).
int GuardBus::onHistory(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t days = 0;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "u", &days); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto history = bus.calls_.history(uid, days);
  if (!history) return answer(bus, message, GuardService::Answer::TooSoon, error);
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_return(message, &reply);
  if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(suuuu)");
  for (const auto& day : *history) {
    if (result < 0) break;
    result = sd_bus_message_append(
        reply, "(suuuu)", day.day.c_str(), static_cast<std::uint32_t>(day.budgetSeconds),
        static_cast<std::uint32_t>(day.usedSeconds), static_cast<std::uint32_t>(day.restorations),
        static_cast<std::uint32_t>(day.extraSeconds));
  }
  if (result >= 0) result = sd_bus_message_close_container(reply);
  if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

int GuardBus::onGive(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t minutes = 0;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "su", &password, &minutes); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.give(uid, password, minutes), error);
}

int GuardBus::onRefuse(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.refuse(uid, password), error);
}

// Seven budgets in minutes, Monday first, as anyone may read them.
int GuardBus::onPlan(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t uid = 0;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto plan = bus.calls_.plan(uid);
  if (!plan) return answer(bus, message, GuardService::Answer::TooSoon, error);
  std::uint32_t days[7];
  for (std::size_t day = 0; day < 7; ++day)
    days[day] = static_cast<std::uint32_t>(plan->all()[day]);
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_return(message, &reply);
  if (result >= 0) result = sd_bus_message_append_array(reply, 'u', days, sizeof days);
  if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

int GuardBus::onSetPlan(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t minutes = 0;
  const void* days = nullptr;
  std::size_t size = 0;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "su", &password, &minutes); result < 0) return result;
  if (const int result = sd_bus_message_read_array(message, 'u', &days, &size); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto* day = static_cast<const std::uint32_t*>(days);
  const std::vector<std::uint32_t> weekdays(day, day + size / sizeof(std::uint32_t));
  return answer(bus, message, bus.calls_.setPlan(uid, password, minutes, weekdays), error);
}

int GuardBus::onExempt(sd_bus_message* message, void* self, sd_bus_error* error) {
  return of(self).onAccount(message, error, true);
}

int GuardBus::onLimit(sd_bus_message* message, void* self, sd_bus_error* error) {
  return of(self).onAccount(message, error, false);
}

// An account by its login name, as the system's account database has it.
int GuardBus::onAccount(sd_bus_message* message, sd_bus_error* error, bool exempting) {
  const char* password = nullptr;
  const char* name = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "ss", &password, &name); result < 0) return result;
  if (const int result = callerOf(message, error, uid); result != 0) return result;
  return answer(*this, message,
                calls_.exempt(
                    uid, password, [name] { return accountNamed(name); }, exempting),
                error);
}

int GuardBus::onPauseDay(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto verdict = bus.calls_.pauseDay(uid, password);
  // Not tied to the caller: the command ends at once.
  if (verdict == GuardService::Answer::Accepted) bus.pauser_ = sd_bus_track_unref(bus.pauser_);
  return answer(bus, message, verdict, error);
}

int GuardBus::onAsk(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t uid = 0;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto id = bus.calls_.ask(uid, nameOf);
  if (!id) return sd_bus_error_set(error, kTooSoon, "this account asked a moment ago: try again later");
  return sd_bus_reply_method_return(message, "u", *id);
}

int GuardBus::onToday(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  std::uint32_t uid = 0;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  const auto today = bus.calls_.today(uid);
  if (!today) return answer(bus, message, GuardService::Answer::TooSoon, error);
  return sd_bus_reply_method_return(message, "ubbus", static_cast<std::uint32_t>(today->remainingSeconds),
                                    static_cast<int>(today->paused), static_cast<int>(today->exempt),
                                    today->requestId, today->requestState.c_str());
}

// The token goes to the caller alone, in the reply; it is kept nowhere but as its hash.
int GuardBus::onPair(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  const char* name = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "ss", &password, &name); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  GuardService::Answer verdict = GuardService::Answer::Invalid;
  const auto token = bus.calls_.pair(uid, password, name, verdict);
  if (!token) return answer(bus, message, verdict, error);
  return sd_bus_reply_method_return(message, "s", token->c_str());
}

int GuardBus::onPairings(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "s", &password); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  std::vector<Pairing> pairings;
  if (const auto verdict = bus.calls_.pairings(uid, password, pairings);
      verdict != GuardService::Answer::Accepted)
    return answer(bus, message, verdict, error);
  sd_bus_message* reply = nullptr;
  int result = sd_bus_message_new_method_return(message, &reply);
  if (result >= 0) result = sd_bus_message_open_container(reply, SD_BUS_TYPE_ARRAY, "(sss)");
  for (const auto& pairing : pairings) {
    if (result < 0) break;
    result =
        sd_bus_message_append(reply, "(sss)", pairing.id.c_str(), pairing.name.c_str(), pairing.day.c_str());
  }
  if (result >= 0) result = sd_bus_message_close_container(reply);
  if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return result;
}

int GuardBus::onUnpair(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* password = nullptr;
  const char* id = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "ss", &password, &id); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.unpair(uid, password, id), error);
}

int GuardBus::onUnpairToken(sd_bus_message* message, void* self, sd_bus_error* error) {
  auto& bus = of(self);
  const char* token = nullptr;
  std::uint32_t uid = 0;
  if (const int result = sd_bus_message_read(message, "s", &token); result < 0) return result;
  if (const int result = bus.callerOf(message, error, uid); result != 0) return result;
  return answer(bus, message, bus.calls_.unpairToken(uid, token), error);
}

}  // namespace kelvara::guard
