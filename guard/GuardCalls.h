#pragma once

#include "guard/CallerRateLimit.h"
#include "guard/GuardService.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// The guard's calls as every carrier of them makes them (the system bus, the named pipe): what
// each call asks of the service, in the numbers the carriers bring, and the news it makes, told
// at once. The caller's account is the one the carrier vouches for, never one a caller names.
// Every call is first taken from its account's rate limit: a call refused there is answered
// TooSoon (nothing, where the call answers with something else) before any work, and only
// counted on the log.
class GuardCalls {
 public:
  using Answer = GuardService::Answer;
  struct Account {
    std::uint32_t uid = 0;
    std::string name;  // the login name, as the system has it
  };

  // tellNews: the carrier tells its programs when the service has news (takeNews).
  GuardCalls(GuardService& service, std::function<void()> tellNews, std::ostream& log,
             CallerRateLimit::Limits limits = {});

  // The day as anyone may read it: the status's text, its fields, the days before, the week.
  std::optional<std::string> status(std::uint32_t caller);
  std::optional<GuardOverview> overview(std::uint32_t caller);
  std::optional<std::vector<DayRecord>> history(std::uint32_t caller, std::uint32_t days);
  std::optional<WeekPlan> plan(std::uint32_t caller);
  Answer check(std::uint32_t caller, const std::string& password);
  // The window's pause; the carrier ends it with pauserGone when the program that asked goes.
  Answer pause(std::uint32_t caller, const std::string& password);
  Answer resume(std::uint32_t caller, const std::string& why);
  void pauserGone();
  Answer saved(std::uint32_t caller, const std::string& password, const std::string& settime,
               const std::string& newPassword);
  Answer password(std::uint32_t caller, const std::string& current, const std::string& newPassword);
  // Nothing when the account asked a moment ago; nameOf: the account's name as the system has it,
  // asked only for a call that is taken.
  std::optional<std::uint32_t> ask(std::uint32_t caller,
                                   const std::function<std::string(std::uint32_t)>& nameOf);
  std::optional<GuardService::Today> today(std::uint32_t caller);
  Answer give(std::uint32_t caller, const std::string& password, std::uint32_t minutes);
  Answer refuse(std::uint32_t caller, const std::string& password);
  // days: 1 = Monday ... 7; any other number is no day.
  Answer setPlan(std::uint32_t caller, const std::string& password, std::uint32_t minutes,
                 const std::vector<std::uint32_t>& days);
  // account: what the system's account database gives for the name asked, nothing for no account;
  // asked only for a call that is taken.
  Answer exempt(std::uint32_t caller, const std::string& password,
                const std::function<std::optional<Account>()>& account, bool exempting);
  Answer pauseDay(std::uint32_t caller, const std::string& password);
  // A new phone's token, shown once; answer says why there is none.
  std::optional<std::string> pair(std::uint32_t caller, const std::string& password, const std::string& name,
                                  Answer& answer);
  Answer pairings(std::uint32_t caller, const std::string& password, std::vector<Pairing>& listed);
  Answer unpair(std::uint32_t caller, const std::string& password, const std::string& id);
  Answer unpairToken(std::uint32_t caller, const std::string& token);
  // A carrier's program that asks to hear of changes from now on.
  Answer follow(std::uint32_t caller);
  // A call the carrier answers itself (the bus's standard interfaces, a call the guard does not
  // know): nothing of the guard's day, but the caller's rate all the same.
  Answer other(std::uint32_t caller);
  // Once a second: the refusals not yet on the log, as one line an account.
  void tick();
  // After an answer TooSoon, how long the caller is to wait, in seconds: the rate's own second,
  // or the wait after wrong passwords.
  int waitSeconds() const { return rateRefused_ ? 1 : service_.waitSeconds(); }

 private:
  bool taken(std::uint32_t caller);
  void logRefused(const CallerRateLimit::Refused& refused);
  Answer told(Answer answer);

  GuardService& service_;
  std::function<void()> tellNews_;
  std::ostream& log_;
  CallerRateLimit limit_;
  bool rateRefused_ = false;  // the last call was refused by its account's rate
};

}  // namespace kelvara::guard
