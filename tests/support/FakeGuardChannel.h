#pragma once

#include "platform/GuardChannel.h"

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

  platform::GuardAnswer checkPassword(const std::string& password) override {
    calls.push_back({"Check", {password}});
    return answer;
  }
  void pauseAccepted(const std::string& password) override { calls.push_back({"Pause", {password}}); }
  void resumed() override { calls.push_back({"Resume", {}}); }
  void settingsSaved(const std::string& password, const std::string& budget,
                     const std::string& newPassword) override {
    calls.push_back({"Saved", {password, budget, newPassword}});
  }

  // The answer to every check; by default none comes, as on a machine without a guard.
  platform::GuardAnswer answer = platform::GuardAnswer::NoGuard;
  std::vector<Call> calls;
};

}  // namespace kelvara::test
