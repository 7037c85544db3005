#include "guard/GuardCalls.h"

#include <ostream>
#include <utility>

namespace kelvara::guard {

namespace {

// Beyond what an int holds is no number of minutes the guard takes either.
int minutesAsked(std::uint32_t minutes) {
  return minutes > 100000 ? -1 : static_cast<int>(minutes);
}

}  // namespace

GuardCalls::GuardCalls(GuardService& service, std::function<void()> tellNews, std::ostream& log,
                       CallerRateLimit::Limits limits)
    : service_(service), tellNews_(std::move(tellNews)), log_(log), limit_(limits) {}

// A refused call's only work: it is counted, and its account's first refusal of a while is said.
bool GuardCalls::taken(std::uint32_t caller) {
  const std::int64_t nowMs = service_.nowMs();
  rateRefused_ = !limit_.take(caller, nowMs);
  if (!rateRefused_) return true;
  if (const auto refused = limit_.due(caller, nowMs)) logRefused(*refused);
  return false;
}

void GuardCalls::logRefused(const CallerRateLimit::Refused& refused) {
  log_ << "kelvara-guard: uid " << refused.caller
       << " calls more often than the guard takes: " << refused.calls
       << (refused.calls == 1 ? " call" : " calls") << " refused (counted here once a minute at most)"
       << std::endl;
}

void GuardCalls::tick() {
  for (const auto& refused : limit_.due(service_.nowMs()))
    logRefused(refused);
}

GuardCalls::Answer GuardCalls::told(Answer answer) {
  tellNews_();
  return answer;
}

std::optional<std::string> GuardCalls::status(std::uint32_t caller) {
  if (!taken(caller)) return std::nullopt;
  return service_.status();
}

std::optional<GuardOverview> GuardCalls::overview(std::uint32_t caller) {
  if (!taken(caller)) return std::nullopt;
  return service_.overview();
}

std::optional<std::vector<DayRecord>> GuardCalls::history(std::uint32_t caller, std::uint32_t days) {
  if (!taken(caller)) return std::nullopt;
  return service_.history(days);
}

std::optional<WeekPlan> GuardCalls::plan(std::uint32_t caller) {
  if (!taken(caller)) return std::nullopt;
  return service_.plan();
}

GuardCalls::Answer GuardCalls::check(std::uint32_t caller, const std::string& password) {
  if (!taken(caller)) return Answer::TooSoon;
  return service_.check(caller, password);
}

GuardCalls::Answer GuardCalls::pause(std::uint32_t caller, const std::string& password) {
  if (!taken(caller)) return Answer::TooSoon;
  return told(service_.pause(caller, password));
}

GuardCalls::Answer GuardCalls::resume(std::uint32_t caller, const std::string& why) {
  if (!taken(caller)) return Answer::TooSoon;
  service_.resume(why);
  return told(Answer::Accepted);
}

void GuardCalls::pauserGone() {
  service_.resumeWindowPause("the program that paused has gone");
  tellNews_();
}

GuardCalls::Answer GuardCalls::saved(std::uint32_t caller, const std::string& password,
                                     const std::string& settime, const std::string& newPassword) {
  if (!taken(caller)) return Answer::TooSoon;
  return told(service_.saved(caller, password, settime, newPassword));
}

GuardCalls::Answer GuardCalls::password(std::uint32_t caller, const std::string& current,
                                        const std::string& newPassword) {
  if (!taken(caller)) return Answer::TooSoon;
  return service_.password(caller, current, newPassword);
}

std::optional<std::uint32_t> GuardCalls::ask(std::uint32_t caller,
                                             const std::function<std::string(std::uint32_t)>& nameOf) {
  if (!taken(caller)) return std::nullopt;
  const auto id = service_.ask(caller, nameOf(caller));
  tellNews_();
  return id;
}

std::optional<GuardService::Today> GuardCalls::today(std::uint32_t caller) {
  if (!taken(caller)) return std::nullopt;
  return service_.today(caller);
}

GuardCalls::Answer GuardCalls::give(std::uint32_t caller, const std::string& password,
                                    std::uint32_t minutes) {
  if (!taken(caller)) return Answer::TooSoon;
  return told(service_.give(caller, password, minutesAsked(minutes)));
}

GuardCalls::Answer GuardCalls::refuse(std::uint32_t caller, const std::string& password) {
  if (!taken(caller)) return Answer::TooSoon;
  return told(service_.refuse(caller, password));
}

GuardCalls::Answer GuardCalls::setPlan(std::uint32_t caller, const std::string& password,
                                       std::uint32_t minutes, const std::vector<std::uint32_t>& days) {
  if (!taken(caller)) return Answer::TooSoon;
  // More days than seven of each is no list of days.
  std::vector<int> weekdays;
  if (days.size() <= 7 * 7)
    for (const std::uint32_t day : days)
      weekdays.push_back(day > 7 ? 0 : static_cast<int>(day));
  return told(service_.setPlan(caller, password, minutesAsked(minutes), weekdays));
}

GuardCalls::Answer GuardCalls::exempt(std::uint32_t caller, const std::string& password,
                                      const std::function<std::optional<Account>()>& account,
                                      bool exempting) {
  if (!taken(caller)) return Answer::TooSoon;
  const auto found = account();
  if (!found) return Answer::Invalid;
  return told(exempting ? service_.exempt(caller, password, found->uid, found->name)
                        : service_.limit(caller, password, found->uid));
}

GuardCalls::Answer GuardCalls::pauseDay(std::uint32_t caller, const std::string& password) {
  if (!taken(caller)) return Answer::TooSoon;
  return told(service_.pauseDay(caller, password));
}

std::optional<std::string> GuardCalls::pair(std::uint32_t caller, const std::string& password,
                                            const std::string& name, Answer& answer) {
  if (!taken(caller)) {
    answer = Answer::TooSoon;
    return std::nullopt;
  }
  return service_.pair(caller, password, name, answer);
}

GuardCalls::Answer GuardCalls::pairings(std::uint32_t caller, const std::string& password,
                                        std::vector<Pairing>& listed) {
  if (!taken(caller)) return Answer::TooSoon;
  return service_.pairings(caller, password, listed);
}

GuardCalls::Answer GuardCalls::unpair(std::uint32_t caller, const std::string& password,
                                      const std::string& id) {
  if (!taken(caller)) return Answer::TooSoon;
  return service_.unpair(caller, password, id);
}

GuardCalls::Answer GuardCalls::unpairToken(std::uint32_t caller, const std::string& token) {
  if (!taken(caller)) return Answer::TooSoon;
  return service_.unpairToken(caller, token);
}

GuardCalls::Answer GuardCalls::follow(std::uint32_t caller) {
  return taken(caller) ? Answer::Accepted : Answer::TooSoon;
}

GuardCalls::Answer GuardCalls::other(std::uint32_t caller) {
  return taken(caller) ? Answer::Accepted : Answer::TooSoon;
}

}  // namespace kelvara::guard
