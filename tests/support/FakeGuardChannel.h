#pragma once

#include "platform/GuardChannel.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvara::test {

// Records the calls in order; a check gets the answer the test set, announcements get none.
class FakeGuardChannel : public platform::GuardChannel {
 public:
  struct Call {
    std::string member;
    std::vector<std::string> arguments;
    bool operator==(const Call&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Call& call) {
      out << call.member << "(";
      for (std::size_t i = 0; i < call.arguments.size(); ++i)
        out << (i ? ", " : "") << '"' << call.arguments[i] << '"';
      return out << ")";
    }
  };

  platform::GuardCheck checkPassword(const std::string& password) override {
    calls.push_back({"Check", {password}});
    return {answer, answer == platform::GuardAnswer::TooSoon ? waitSeconds : 0};
  }
  void pauseAccepted(const std::string& password) override { calls.push_back({"Pause", {password}}); }
  void resumed() override { calls.push_back({"Resume", {}}); }
  void settingsSaved(const std::string& password, const std::string& budget,
                     const std::string& newPassword) override {
    calls.push_back({"Saved", {password, budget, newPassword}});
  }

  // Questions are not announcements: they are counted, not recorded among the calls.
  platform::GuardToday today() override {
    ++todayQuestions;
    return view;
  }
  void follow(std::function<void(const platform::GuardToday&)> handler) override {
    news = std::move(handler);
  }
  platform::GuardRequest askForTime() override {
    calls.push_back({"Ask", {}});
    return request;
  }

  // The guard's view changes and it says so, as its signal and the question after it would.
  void tell(const platform::GuardToday& changed) {
    view = changed;
    if (news) news(view);
  }

  // The answer to every check; by default none comes, as on a machine without a guard.
  platform::GuardAnswer answer = platform::GuardAnswer::NoGuard;
  // The wait a TooSoon names.
  int waitSeconds = 0;
  // What today() answers; by default no guard.
  platform::GuardToday view;
  platform::GuardRequest request;
  std::function<void(const platform::GuardToday&)> news;
  int todayQuestions = 0;
  std::vector<Call> calls;
};

}  // namespace kelvara::test
