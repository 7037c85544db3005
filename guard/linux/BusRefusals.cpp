#include "guard/linux/BusRefusals.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <ctime>

namespace kelvara::guard {

namespace {

// While refusals wait, the way to the daemon is looked at this often.
constexpr std::uint64_t kLookEveryUs = 2000;

}  // namespace

BusRefusals::~BusRefusals() {
  detach();
}

void BusRefusals::attach(sd_bus* bus) {
  detach();
  bus_ = sd_bus_ref(bus);
}

void BusRefusals::detach() {
  for (auto& [caller, replies] : byCaller_)
    for (sd_bus_message* reply : replies)
      sd_bus_message_unref(reply);
  byCaller_.clear();
  waiting_ = 0;
  timer_ = sd_event_source_disable_unref(timer_);
  bus_ = sd_bus_unref(bus_);
}

int BusRefusals::take(sd_bus_message* call, std::uint32_t caller, int result, sd_bus_error* error) {
  if (bus_ == nullptr || !sd_bus_error_has_name(error, kTooSoon)) return result;
  auto& replies = byCaller_[caller];
  if (replies.size() < kMostWaiting) {
    sd_bus_message* reply = nullptr;
    if (sd_bus_message_new_method_error(call, &reply, error) < 0) return result;
    replies.push_back(reply);
    ++waiting_;
  }
  sd_bus_error_free(error);
  send();
  return 1;
}

// What the guard sent and the daemon has not yet read: sd-bus's own queue, and the socket's.
bool BusRefusals::roomOnTheWay() const {
  std::uint64_t queued = 0;
  if (sd_bus_get_n_queued_write(bus_, &queued) < 0 || queued > 0) return false;
  int unread = 0;
  const int fd = sd_bus_get_fd(bus_);
  return fd >= 0 && ::ioctl(fd, SIOCOUTQ, &unread) == 0 && unread < kRoomBytes;
}

void BusRefusals::send() {
  while (waiting_ > 0 && roomOnTheWay()) {
    auto turn = byCaller_.lower_bound(nextCaller_);
    if (turn == byCaller_.end()) turn = byCaller_.begin();
    sd_bus_message* reply = turn->second.front();
    turn->second.pop_front();
    --waiting_;
    nextCaller_ = turn->first + 1;
    if (turn->second.empty()) byCaller_.erase(turn);
    // A caller gone meanwhile is no loss; the bus drops the answer.
    sd_bus_send(bus_, reply, nullptr);
    sd_bus_message_unref(reply);
  }
  if (waiting_ > 0) wake();
}

void BusRefusals::wake() {
  std::uint64_t now = 0;
  sd_event* event = sd_bus_get_event(bus_);
  if (event == nullptr || sd_event_now(event, CLOCK_MONOTONIC, &now) < 0) return;
  if (timer_ == nullptr) {
    if (sd_event_add_time(event, &timer_, CLOCK_MONOTONIC, now + kLookEveryUs, 1000, &BusRefusals::onTimer,
                          this) < 0)
      timer_ = nullptr;
    return;
  }
  // Set once, not put off by every refusal that comes meanwhile.
  int enabled = SD_EVENT_OFF;
  if (sd_event_source_get_enabled(timer_, &enabled) >= 0 && enabled != SD_EVENT_OFF) return;
  sd_event_source_set_time(timer_, now + kLookEveryUs);
  sd_event_source_set_enabled(timer_, SD_EVENT_ONESHOT);
}

int BusRefusals::onTimer(sd_event_source* /*source*/, std::uint64_t /*usec*/, void* self) {
  static_cast<BusRefusals*>(self)->send();
  return 0;
}

}  // namespace kelvara::guard
