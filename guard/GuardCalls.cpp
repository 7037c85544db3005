#include "guard/GuardCalls.h"

#include <utility>

namespace kelvara::guard {

namespace {

// Beyond what an int holds is no number of minutes the guard takes either.
int minutesAsked(std::uint32_t minutes) {
  return minutes > 100000 ? -1 : static_cast<int>(minutes);
}

}  // namespace

GuardCalls::GuardCalls(GuardService& service, std::function<void()> tellNews)
    : service_(service), tellNews_(std::move(tellNews)) {}

GuardCalls::Answer GuardCalls::told(Answer answer) {
  tellNews_();
  return answer;
}

std::string GuardCalls::status() const {
  return service_.status();
}

GuardCalls::Answer GuardCalls::check(std::uint32_t caller, const std::string& password) {
  return service_.check(caller, password);
}

GuardCalls::Answer GuardCalls::pause(std::uint32_t caller, const std::string& password) {
  return told(service_.pause(caller, password));
}

void GuardCalls::resume(const std::string& why) {
  service_.resume(why);
  tellNews_();
}

void GuardCalls::pauserGone() {
  service_.resumeWindowPause("the program that paused has gone");
  tellNews_();
}

GuardCalls::Answer GuardCalls::saved(std::uint32_t caller, const std::string& password,
                                     const std::string& settime, const std::string& newPassword) {
  return told(service_.saved(caller, password, settime, newPassword));
}

GuardCalls::Answer GuardCalls::password(std::uint32_t caller, const std::string& current,
                                        const std::string& newPassword) {
  return service_.password(caller, current, newPassword);
}

std::optional<std::uint32_t> GuardCalls::ask(std::uint32_t caller, const std::string& who) {
  const auto id = service_.ask(caller, who);
  tellNews_();
  return id;
}

GuardService::Today GuardCalls::today(std::uint32_t caller) const {
  return service_.today(caller);
}

GuardCalls::Answer GuardCalls::give(std::uint32_t caller, const std::string& password,
                                    std::uint32_t minutes) {
  return told(service_.give(caller, password, minutesAsked(minutes)));
}

GuardCalls::Answer GuardCalls::refuse(std::uint32_t caller, const std::string& password) {
  return told(service_.refuse(caller, password));
}

GuardCalls::Answer GuardCalls::setPlan(std::uint32_t caller, const std::string& password,
                                       std::uint32_t minutes, const std::vector<std::uint32_t>& days) {
  // More days than seven of each is no list of days.
  std::vector<int> weekdays;
  if (days.size() <= 7 * 7)
    for (const std::uint32_t day : days)
      weekdays.push_back(day > 7 ? 0 : static_cast<int>(day));
  return told(service_.setPlan(caller, password, minutesAsked(minutes), weekdays));
}

GuardCalls::Answer GuardCalls::exempt(std::uint32_t caller, const std::string& password,
                                      std::optional<std::uint32_t> account, const std::string& name,
                                      bool exempting) {
  if (!account) return Answer::Invalid;
  return told(exempting ? service_.exempt(caller, password, *account, name)
                        : service_.limit(caller, password, *account));
}

GuardCalls::Answer GuardCalls::pauseDay(std::uint32_t caller, const std::string& password) {
  return told(service_.pauseDay(caller, password));
}

}  // namespace kelvara::guard
