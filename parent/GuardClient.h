#pragma once

#include <systemd/sd-bus.h>

#include <iosfwd>
#include <string>

namespace kelvara::parent {

// The running guard, over the system bus, as any user reaches it; never a service started for
// the call: a guard that is not running is the news.
class GuardClient {
 public:
  explicit GuardClient(std::ostream& err);
  ~GuardClient();
  GuardClient(const GuardClient&) = delete;
  GuardClient& operator=(const GuardClient&) = delete;

  // The method's reply (the caller unrefs it), or null: said on err unless the guard refused
  // (refusal() then names it: WrongPassword, TooSoon, Invalid).
  sd_bus_message* call(const char* member, const char* types, ...);
  const std::string& refusal() const { return refusal_; }

 private:
  std::ostream& err_;
  sd_bus* bus_ = nullptr;
  std::string problem_;
  std::string refusal_;
};

}  // namespace kelvara::parent
