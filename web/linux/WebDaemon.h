#pragma once

#include "web/LiveToday.h"
#include "web/WebApi.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <cstdint>
#include <string>

namespace kelvara::web {

// The page's one loop (sd-event): the guard's Changed signal and a second's tick ask the guard
// for the day once each and hand it to every open stream; SIGTERM and SIGINT end it.
class WebDaemon {
 public:
  WebDaemon(WebApi& api, LiveToday& live);
  ~WebDaemon();
  WebDaemon(const WebDaemon&) = delete;
  WebDaemon& operator=(const WebDaemon&) = delete;

  bool start(std::string& problem);
  // Until a signal ends it; the loop's exit status.
  int run();

 private:
  static int onChanged(sd_bus_message* message, void* self, sd_bus_error* error);
  static int onTick(sd_event_source* source, std::uint64_t usec, void* self);
  void tell();

  WebApi& api_;
  LiveToday& live_;
  sd_event* event_ = nullptr;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* changed_ = nullptr;
  sd_event_source* tick_ = nullptr;
};

}  // namespace kelvara::web
