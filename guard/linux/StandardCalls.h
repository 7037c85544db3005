#pragma once

#include <systemd/sd-bus.h>

#include <map>
#include <string>

namespace kelvara::guard {

// The calls on the guard's bus connection that are not its own methods: the bus's standard
// interfaces (Introspectable, Properties, Peer) on its object and the objects above it, and any
// call it does not know. The guard answers them itself, as sd-bus would, so that they pass the
// caller's rate limit as every other call does: a flood of introspections otherwise fills the way
// to the bus daemon with answers of kilobytes, that nobody's rate holds back.
class StandardCalls {
 public:
  // The object's path, its interface and the methods and signals it offers there.
  StandardCalls(std::string path, std::string interface, const sd_bus_vtable* vtable);

  // One of the object's own methods with its arguments, which its vtable answers.
  bool own(sd_bus_message* call) const;
  // Any other call: its answer is sent, or an error set to send.
  int answer(sd_bus_message* call, sd_bus_error* error) const;

  const std::string& introspection() const { return introspection_; }

 private:
  std::string path_;
  std::string interface_;
  std::map<std::string, std::string> members_;  // each method's arguments' signature
  std::string introspection_;
};

}  // namespace kelvara::guard
