#pragma once

#include "guard/GuardService.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// The guard's calls as every carrier of them makes them (the system bus, the named pipe): what
// each call asks of the service, in the numbers the carriers bring, and the news it makes, told
// at once. The caller's account is the one the carrier vouches for, never one a caller names.
class GuardCalls {
 public:
  using Answer = GuardService::Answer;

  // tellNews: the carrier tells its programs when the service has news (takeNews).
  GuardCalls(GuardService& service, std::function<void()> tellNews);

  // The day's text, as anyone may read it.
  std::string status() const;
  Answer check(std::uint32_t caller, const std::string& password);
  // The window's pause; the carrier ends it with pauserGone when the program that asked goes.
  Answer pause(std::uint32_t caller, const std::string& password);
  void resume(const std::string& why);
  void pauserGone();
  Answer saved(std::uint32_t caller, const std::string& password, const std::string& settime,
               const std::string& newPassword);
  Answer password(std::uint32_t caller, const std::string& current, const std::string& newPassword);
  // Nothing when the account asked a moment ago; who: the account's name as the system has it.
  std::optional<std::uint32_t> ask(std::uint32_t caller, const std::string& who);
  GuardService::Today today(std::uint32_t caller) const;
  Answer give(std::uint32_t caller, const std::string& password, std::uint32_t minutes);
  Answer refuse(std::uint32_t caller, const std::string& password);
  // days: 1 = Monday ... 7; any other number is no day.
  Answer setPlan(std::uint32_t caller, const std::string& password, std::uint32_t minutes,
                 const std::vector<std::uint32_t>& days);
  // account and name: what the system's account database gave for the name asked, nothing for
  // no account.
  Answer exempt(std::uint32_t caller, const std::string& password, std::optional<std::uint32_t> account,
                const std::string& name, bool exempting);
  Answer pauseDay(std::uint32_t caller, const std::string& password);

 private:
  Answer told(Answer answer);

  GuardService& service_;
  std::function<void()> tellNews_;
};

}  // namespace kelvara::guard
