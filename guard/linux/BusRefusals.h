#pragma once

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace kelvara::guard {

// The guard's refusals (TooSoon) go out behind its other answers. The bus daemon reads what the
// guard sends a little at a time, and a flood's refusals sent as they come would stand in the way
// of every other account's answer for seconds: they wait here instead, and go out only while
// nothing is queued on the way to the daemon, one account's after another's in turn. A refusal
// that waits behind too many of its own account's is never sent (the bus counts that call
// against its connection until it closes).
class BusRefusals {
 public:
  static constexpr const char* kTooSoon = "org.kelvara.Guard.TooSoon";
  // Refusals that wait, for each account.
  static constexpr std::size_t kMostWaiting = 4096;
  // Bytes on the way to the bus daemon that it has not read, below which a refusal may go.
  static constexpr int kRoomBytes = 4096;

  BusRefusals() = default;
  ~BusRefusals();
  BusRefusals(const BusRefusals&) = delete;
  BusRefusals& operator=(const BusRefusals&) = delete;

  void attach(sd_bus* bus);
  void detach();

  // After a method's handler: a TooSoon in error waits here (the handler's call is then handled,
  // 1); anything else is returned as it was, for sd-bus to send. caller: the account, as far as known.
  int take(sd_bus_message* call, std::uint32_t caller, int result, sd_bus_error* error);
  std::size_t waiting() const { return waiting_; }

 private:
  bool roomOnTheWay() const;
  void send();
  void wake();
  static int onTimer(sd_event_source* source, std::uint64_t usec, void* self);

  sd_bus* bus_ = nullptr;
  sd_event_source* timer_ = nullptr;
  std::map<std::uint32_t, std::deque<sd_bus_message*>> byCaller_;
  std::uint32_t nextCaller_ = 0;  // the turn goes to this account or the next one after it
  std::size_t waiting_ = 0;
};

}  // namespace kelvara::guard
