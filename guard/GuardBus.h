#pragma once

#include "guard/ConditionReport.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace kelvara::guard {

class GuardService;

// The guard's name on the system bus, where the program announces the parent's pauses, resumes
// and saves with the typed password, and where the parent reads the status. Only root may own the
// name (the bus's policy); anyone may call, and the password is the check.
class GuardBus {
 public:
  static constexpr const char* kName = "org.kelvara.Guard";
  static constexpr const char* kPath = "/org/kelvara/Guard";
  static constexpr const char* kInterface = "org.kelvara.Guard";

  GuardBus(GuardService& service, std::function<std::int64_t()> nowMs, std::ostream& log);
  ~GuardBus();
  GuardBus(const GuardBus&) = delete;
  GuardBus& operator=(const GuardBus&) = delete;

  // Answers requests until the monotonic deadline (in ms) or until stop is set; without a bus it
  // only waits, and tries again now and then.
  void serveUntil(std::int64_t deadlineMs, const volatile int& stop);

 private:
  bool connect();
  void disconnect();
  static int onPause(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onResume(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onSaved(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onStatus(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onPauserGone(sd_bus_track* track, void* self);

  GuardService& service_;
  std::function<std::int64_t()> nowMs_;
  ConditionReport report_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* object_ = nullptr;
  sd_bus_track* pauser_ = nullptr;
  std::int64_t nextConnectMs_ = 0;
};

}  // namespace kelvara::guard
