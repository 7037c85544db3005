#pragma once

#include "guard/linux/SenderAccounts.h"

#include <systemd/sd-bus.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelvara::guard {

// Whose account each call on the bus is, as the bus daemon says it, without the guard's loop ever
// waiting for the daemon: the daemon answers behind every call queued for the guard, so a flood
// would hold up each question by seconds. A name the guard knows is answered at once; a call from
// a name it does not know waits beside the loop while the daemon is asked (once a name), and is
// handled again when the daemon has answered.
class BusCallers {
 public:
  // Questions to the daemon at once; more names wait their turn.
  static constexpr std::size_t kMostAsking = 64;
  // Calls of one name that wait for its account; more are refused (TooSoon) until it is known.
  static constexpr std::size_t kMostWaitingCalls = 32;
  // Names that wait for their account, beyond which their calls are refused.
  static constexpr std::size_t kMostWaitingNames = 4096;

  BusCallers() = default;
  ~BusCallers();
  BusCallers(const BusCallers&) = delete;
  BusCallers& operator=(const BusCallers&) = delete;

  // A bus just connected, or none: what was known or waited for on the old one is dropped.
  void attach(sd_bus* bus);
  void detach();

  // From a method handler, before any work: 0 with the caller's uid; 1 when the call waits for
  // the daemon's answer (the handler returns it: the call is handled again, the same handler with
  // the message rewound, once the account is known); negative with error set when refused.
  int callerOf(sd_bus_message* message, sd_bus_error* error, std::uint32_t& uid);
  // The account of a call's name if it is known, kUnknown if not.
  static constexpr std::uint32_t kUnknown = 0xffffffff;
  std::uint32_t known(sd_bus_message* message);

 private:
  // A call that waits, with the handler that was running it and that handler's own data.
  struct Call {
    sd_bus_message* message = nullptr;
    sd_bus_message_handler_t handler = nullptr;
    void* userdata = nullptr;
  };
  struct Waiting {
    BusCallers* owner = nullptr;
    std::string name;
    sd_bus_slot* question = nullptr;  // the daemon's answer awaited; none while the name waits its turn
    std::vector<Call> calls;
    ~Waiting();
  };
  void askNext();
  static void handleAgain(const Call& call);
  static int onAnswer(sd_bus_message* reply, void* waiting, sd_bus_error* error);

  sd_bus* bus_ = nullptr;
  SenderAccounts known_;
  std::unordered_map<std::string, std::unique_ptr<Waiting>> waiting_;
  std::deque<std::string> turns_;  // names whose question is not asked yet
  std::size_t asking_ = 0;
};

}  // namespace kelvara::guard
