#pragma once

#include "web/GuardApi.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::web {

// The guard as the page sees it: the tokens it takes, its day, and every call it was asked.
class FakeGuardApi : public GuardApi {
 public:
  std::vector<std::string> tokens{std::string("pair$0000000a$") + std::string(64, 'b')};
  bool reachable = true;
  GuardAnswer nextChange = GuardAnswer::Done;  // what the next change is answered
  GuardToday day{1800, false, 0, ""};
  std::string statusText =
      "today: 2026-12-17\nbudget: 120:00\nremaining: 030:00\ncounted by: the guard and the program\n"
      "paused: no\ncounted sessions: bob (session 2)\nexempt accounts: alice (uid 1000), carol (uid 1002)\n"
      "extra today: 15 minutes\nplan: mon 120, tue 120, wed 120, thu 120, fri 120, sat 180, sun 180\n"
      "request: open, from bob at 2026-12-17 14:03:00 (answer with kelvara give MINUTES or kelvara "
      "refuse)\nrestorations (latest first):\n  14:00 store emptied (2 times)\n";
  std::vector<std::uint32_t> week{120, 120, 120, 120, 120, 180, 180};
  std::vector<GuardDay> days{{"2026-12-17", 7200, 5400, 1, 900}, {"2026-12-16", 7200, 7200, 0, 0}};
  std::vector<std::string> calls;
  // Runs while a token is being checked: another request arriving meanwhile.
  std::function<void()> whileChecking;

  GuardAnswer check(const std::string& token) override {
    calls.push_back("Check " + token);
    if (whileChecking) std::exchange(whileChecking, nullptr)();
    if (!reachable) return GuardAnswer::Unreachable;
    for (const auto& taken : tokens)
      if (taken == token) return GuardAnswer::Done;
    return GuardAnswer::WrongPassword;
  }
  std::optional<GuardToday> today() override {
    if (!reachable) return std::nullopt;
    return day;
  }
  std::optional<std::string> status() override {
    if (!reachable) return std::nullopt;
    return statusText;
  }
  std::optional<std::vector<std::uint32_t>> plan() override {
    if (!reachable) return std::nullopt;
    return week;
  }
  std::optional<std::vector<GuardDay>> history(std::uint32_t count) override {
    calls.push_back("History " + std::to_string(count));
    if (!reachable) return std::nullopt;
    return days;
  }
  GuardAnswer give(const std::string& token, std::uint32_t minutes) override {
    return change("Give " + token + " " + std::to_string(minutes));
  }
  GuardAnswer refuse(const std::string& token) override { return change("Refuse " + token); }
  GuardAnswer pauseDay(const std::string& token) override { return change("PauseDay " + token); }
  GuardAnswer resume() override { return change("Resume"); }
  GuardAnswer setPlan(const std::string& token, std::uint32_t minutes,
                      const std::vector<std::uint32_t>& weekdays) override {
    std::string call = "SetPlan " + token + " " + std::to_string(minutes);
    for (const auto weekday : weekdays)
      call += " " + std::to_string(weekday);
    return change(call);
  }

 private:
  GuardAnswer change(const std::string& call) {
    calls.push_back(call);
    if (!reachable) return GuardAnswer::Unreachable;
    return nextChange;
  }
};

}  // namespace kelvara::web
