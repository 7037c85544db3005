#include "guard/linux/BusCallers.h"

#include <unistd.h>

#include <utility>

namespace kelvara::guard {

namespace {

constexpr const char* kDaemon = "org.freedesktop.DBus";

int refuse(sd_bus_error* error) {
  return sd_bus_error_set(error, "org.kelvara.Guard.TooSoon",
                          "too many calls before the bus said whose they are: try again in a moment");
}

}  // namespace

BusCallers::Waiting::~Waiting() {
  sd_bus_slot_unref(question);
  for (const auto& call : calls)
    sd_bus_message_unref(call.message);
}

BusCallers::~BusCallers() {
  detach();
}

void BusCallers::attach(sd_bus* bus) {
  detach();
  bus_ = sd_bus_ref(bus);
}

// The names of a bus that went are not those of the next: a bus daemon started anew counts from
// the start again.
void BusCallers::detach() {
  waiting_.clear();
  turns_.clear();
  asking_ = 0;
  known_.forgetAll();
  bus_ = sd_bus_unref(bus_);
}

int BusCallers::callerOf(sd_bus_message* message, sd_bus_error* error, std::uint32_t& uid) {
  const char* sender = sd_bus_message_get_sender(message);
  if (bus_ == nullptr || sender == nullptr || sender[0] != ':') {
    // No bus daemon's name: the peer's own credentials, which come with the connection.
    sd_bus_creds* creds = nullptr;
    int result = sd_bus_query_sender_creds(message, SD_BUS_CREDS_EUID, &creds);
    uid_t euid = 0;
    if (result >= 0) result = sd_bus_creds_get_euid(creds, &euid);
    sd_bus_creds_unref(creds);
    uid = static_cast<std::uint32_t>(euid);
    return result < 0 ? result : 0;
  }
  if (const auto known = known_.find(sender)) {
    uid = *known;
    return 0;
  }
  auto found = waiting_.find(sender);
  if (found == waiting_.end()) {
    if (waiting_.size() >= kMostWaitingNames) return refuse(error);
    auto waiting = std::make_unique<Waiting>();
    waiting->owner = this;
    waiting->name = sender;
    found = waiting_.emplace(sender, std::move(waiting)).first;
    turns_.push_back(sender);
  }
  Waiting& waiting = *found->second;
  if (waiting.calls.size() >= kMostWaitingCalls) return refuse(error);
  sd_bus* bus = sd_bus_message_get_bus(message);
  waiting.calls.push_back(
      {sd_bus_message_ref(message), sd_bus_get_current_handler(bus), sd_bus_get_current_userdata(bus)});
  askNext();
  return 1;
}

std::uint32_t BusCallers::known(sd_bus_message* message) {
  const char* sender = sd_bus_message_get_sender(message);
  const auto uid = sender == nullptr ? std::nullopt : known_.find(sender);
  return uid.value_or(kUnknown);
}

void BusCallers::askNext() {
  while (asking_ < kMostAsking && !turns_.empty()) {
    const std::string name = std::move(turns_.front());
    turns_.pop_front();
    const auto found = waiting_.find(name);
    if (found == waiting_.end()) continue;
    Waiting& waiting = *found->second;
    const int result =
        sd_bus_call_method_async(bus_, &waiting.question, kDaemon, "/org/freedesktop/DBus", kDaemon,
                                 "GetConnectionUnixUser", &BusCallers::onAnswer, &waiting, "s", name.c_str());
    if (result >= 0) {
      ++asking_;
      continue;
    }
    // Not even asked (the bus is going): its calls are answered with why.
    for (const auto& call : waiting.calls)
      sd_bus_reply_method_errno(call.message, result, nullptr);
    waiting_.erase(found);
  }
}

int BusCallers::onAnswer(sd_bus_message* reply, void* asked, sd_bus_error* /*error*/) {
  auto& owner = *static_cast<Waiting*>(asked)->owner;
  // Out of the waiting ones before its calls run: they find the account known.
  auto node = owner.waiting_.extract(static_cast<Waiting*>(asked)->name);
  --owner.asking_;
  std::uint32_t uid = 0;
  if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "u", &uid) > 0) {
    owner.known_.remember(node.key(), uid);
    for (const auto& call : node.mapped()->calls)
      handleAgain(call);
  } else if (!sd_bus_message_is_method_error(reply, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
    // Not said in time: the calls are refused, to be asked again. A name that went before the
    // daemon answered has nobody left to answer.
    sd_bus_error refused = SD_BUS_ERROR_NULL;
    refuse(&refused);
    for (const auto& call : node.mapped()->calls)
      sd_bus_reply_method_error(call.message, &refused);
    sd_bus_error_free(&refused);
  }
  owner.askNext();
  return 0;
}

// As sd-bus runs a method's handler: an error set or returned is the call's answer.
void BusCallers::handleAgain(const Call& call) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int result = sd_bus_message_rewind(call.message, true);
  if (result >= 0) result = call.handler(call.message, call.userdata, &error);
  if (result < 0 || sd_bus_error_is_set(&error)) sd_bus_reply_method_errno(call.message, result, &error);
  sd_bus_error_free(&error);
}

}  // namespace kelvara::guard
