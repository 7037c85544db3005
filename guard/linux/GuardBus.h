#pragma once

#include "guard/GuardCalls.h"
#include "guard/linux/BusCallers.h"
#include "guard/linux/BusRefusals.h"
#include "guard/linux/StandardCalls.h"

#include <systemd/sd-bus.h>

#include <iosfwd>
#include <memory>

namespace kelvara::guard {

// The guard's name on the system bus: the program and the parent's command ask it to check the
// parent password, pause, resume and save, give time, set the week and the exempt accounts, and
// read the status; the child asks for more time; the programs hear of each change. Only root may own the name
// (the bus's policy); anyone may call, and the password, checked against root's ledger, is the check. Who
// calls is what the bus itself says of the caller's account. Every call on the connection, the bus's
// standard ones too, passes that account's rate limit first, and a flood's refusals never stand in
// the way of another account's answers.
class GuardBus {
 public:
  static constexpr const char* kName = "org.kelvara.Guard";
  static constexpr const char* kPath = "/org/kelvara/Guard";
  static constexpr const char* kInterface = "org.kelvara.Guard";

  GuardBus(GuardService& service, std::ostream& log);
  ~GuardBus();
  GuardBus(const GuardBus&) = delete;
  GuardBus& operator=(const GuardBus&) = delete;

  // On a bus just connected: the object, and the name asked for without waiting for the answer.
  int attach(sd_bus* bus);
  // The bus went away: a pause it carried goes with it.
  void detach();
  // Once a second: a pause that ended elsewhere no longer tracks its program, and the news of
  // the second is told.
  void tick();
  const GuardCalls& calls() const { return calls_; }

 private:
  // Each method's handler as the bus runs it: its refusals wait behind the other answers.
  template <sd_bus_message_handler_t handler>
  static int refusedLast(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPause(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onResume(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onCheck(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onSaved(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onStatus(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onOverview(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onHistory(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onSetPassword(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onGive(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onRefuse(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPlan(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onSetPlan(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onExempt(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onLimit(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPauseDay(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onAsk(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onToday(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPair(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPairings(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onUnpair(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onUnpairToken(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPauserGone(sd_bus_track* track, void* self);
  // Every other call on the connection, before sd-bus would answer it.
  static int onOtherCall(sd_bus_message* message, void* self, sd_bus_error* error);
  int onAccount(sd_bus_message* message, sd_bus_error* error, bool exempting);
  int callerOf(sd_bus_message* message, sd_bus_error* error, std::uint32_t& uid);
  // The programs hear that the day changed (Changed), and ask for it (Today).
  void tellNews();
  static int onNameAnswer(sd_bus_message* reply, void* self, sd_bus_error* error);

  GuardService& service_;
  GuardCalls calls_;
  std::ostream& log_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  sd_bus_slot* nameRequest_ = nullptr;
  sd_bus_slot* filter_ = nullptr;
  sd_bus_track* pauser_ = nullptr;
  BusCallers callers_;
  BusRefusals refusals_;
  std::unique_ptr<StandardCalls> standard_;
};

}  // namespace kelvara::guard
