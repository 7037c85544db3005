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
  GuardOverview day{"2026-12-17",
                    7200,
                    1800,
                    "none",
                    "guard and program",
                    {{"2", "bob"}},
                    {{1000, "alice"}, {1002, "carol"}},
                    900,
                    {120, 120, 120, 120, 120, 180, 180},
                    {7, "open", "bob", "2026-12-17 14:03:00", 0},
                    {{"count-raised", "the count went up from 030:00 to 999:00", "2026-12-17 14:00:00",
                      "2026-12-17 14:00:05", 2}}};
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
  std::optional<GuardOverview> overview() override {
    if (!reachable) return std::nullopt;
    return day;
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
  GuardAnswer unpairToken(const std::string& token) override { return change("UnpairToken " + token); }

 private:
  GuardAnswer change(const std::string& call) {
    calls.push_back(call);
    if (!reachable) return GuardAnswer::Unreachable;
    return nextChange;
  }
};

}  // namespace kelvara::web
