#pragma once

#include "parent/GuardLink.h"
#include "parent/GuardRefusal.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvara::test {

// The guard as the parent's command reaches it, answering as a case says: absent, refusing
// (WrongPassword, TooSoon, Invalid) or taking every call. Records each call, passwords and all.
class FakeGuardLink : public parent::GuardLink {
 public:
  explicit FakeGuardLink(std::ostream& err) : err_(err) {}

  bool answers = true;  // false: no guard; every call is said on err and gives nothing
  std::string refusal;  // what the guard answers a call that changes the day; "" takes it
  std::optional<std::string> statusText = std::string("today: 2026-12-15\n");
  std::vector<guard::DayRecord> days{{"2026-12-15", 3600, 1800, 0, 600}};
  std::vector<unsigned> week{120, 120, 120, 120, 120, 180, 180};
  parent::GuardToday day{754, false, false, 0, ""};
  std::vector<std::string> calls;

  bool present() override {
    calls.push_back("present");
    if (!answers) err_ << "kelvara: no guard answers (fake)\n";
    return answers;
  }
  std::optional<std::string> status() override { return read("status", statusText); }
  std::optional<std::vector<guard::DayRecord>> history(unsigned count) override {
    return read("history " + std::to_string(count), std::optional(days));
  }
  std::optional<std::vector<unsigned>> plan() override { return read("plan", std::optional(week)); }
  std::optional<parent::GuardToday> today() override { return read("today", std::optional(day)); }
  bool give(const std::string& password, unsigned minutes) override {
    return change("give " + password + " " + std::to_string(minutes));
  }
  bool refuse(const std::string& password) override { return change("refuse " + password); }
  bool setPlan(const std::string& password, unsigned minutes,
               const std::vector<unsigned>& weekdays) override {
    std::string call = "setPlan " + password + " " + std::to_string(minutes);
    for (const unsigned weekday : weekdays)
      call += " " + std::to_string(weekday);
    return change(call);
  }
  bool setExempt(const std::string& password, const std::string& user, bool exempt) override {
    return change(std::string(exempt ? "exempt " : "limit ") + password + " " + user);
  }
  bool pauseDay(const std::string& password) override { return change("pauseDay " + password); }
  bool setPassword(const std::string& current, const std::string& next) override {
    return change("setPassword " + current + " " + next);
  }
  bool resume() override { return change("resume"); }
  int failed(const char* whenInvalid) const override {
    if (!answers || refused_.empty()) return 1;
    return parent::refusalStatus(refused_, whenInvalid, err_);
  }

 private:
  template <typename T>
  std::optional<T> read(const std::string& call, std::optional<T> answer) {
    calls.push_back(call);
    refused_.clear();
    if (!answers) {
      err_ << "kelvara: no guard answers (fake)\n";
      return std::nullopt;
    }
    return answer;
  }
  bool change(const std::string& call) {
    calls.push_back(call);
    refused_.clear();
    if (!answers) {
      err_ << "kelvara: no guard answers (fake)\n";
      return false;
    }
    refused_ = refusal;
    return refusal.empty();
  }

  std::ostream& err_;
  std::string refused_;
};

}  // namespace kelvara::test
