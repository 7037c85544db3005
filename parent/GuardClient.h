#pragma once

#include "parent/GuardLink.h"

#include <systemd/sd-bus.h>

#include <iosfwd>
#include <string>

namespace kelvara::parent {

// The running guard, over the system bus, as any user reaches it; never a service started for
// the call: a guard that is not running is the news.
class GuardClient : public GuardLink {
 public:
  explicit GuardClient(std::ostream& err);
  ~GuardClient() override;
  GuardClient(const GuardClient&) = delete;
  GuardClient& operator=(const GuardClient&) = delete;

  // Whether the guard holds its name on the bus, said on err when not: asked before a password
  // is, so that nobody types one for nothing.
  bool present() override;

  std::optional<std::string> status() override;
  std::optional<std::vector<guard::DayRecord>> history(unsigned days) override;
  std::optional<std::vector<unsigned>> plan() override;
  std::optional<GuardToday> today() override;
  bool give(const std::string& password, unsigned minutes) override;
  bool refuse(const std::string& password) override;
  bool setPlan(const std::string& password, unsigned minutes, const std::vector<unsigned>& weekdays) override;
  bool setExempt(const std::string& password, const std::string& user, bool exempt) override;
  bool pauseDay(const std::string& password) override;
  bool setPassword(const std::string& current, const std::string& next) override;
  bool resume() override;

  // The method's reply (the caller unrefs it), or null: said on err unless the guard refused
  // (refusal() then names it: WrongPassword, TooSoon, Invalid).
  sd_bus_message* call(const char* member, const char* types, ...);
  // For arguments that a format cannot say (an array of a length known at run time): a call to
  // fill, null when there is no bus; call(request) sends it and unrefs it.
  sd_bus_message* newCall(const char* member);
  sd_bus_message* call(sd_bus_message* request);
  const std::string& refusal() const { return refusal_; }
  // After a call that gave null: the refusal said on err, and the command's exit status (1 no
  // guard, 2 Invalid, with whenInvalid as the reason, 3 a wrong password or too soon after one).
  int failed(const char* whenInvalid) const override;

 private:
  std::ostream& err_;
  // Before bus_: opening the bus writes it.
  std::string problem_;
  sd_bus* bus_ = nullptr;
  std::string refusal_;

  // A call whose reply holds nothing to read: whether the guard took it.
  bool taken(sd_bus_message* reply);
};

}  // namespace kelvara::parent
