#pragma once

#include "platform/GuardChannel.h"

#include <ostream>
#include <string>
#include <vector>

namespace kelvara::test {

// Records the announcements in order; like the real channel, it never answers back.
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

  void pauseAccepted(const std::string& password) override { calls.push_back({"Pause", {password}}); }
  void resumed() override { calls.push_back({"Resume", {}}); }
  void settingsSaved(const std::string& password) override { calls.push_back({"Saved", {password}}); }

  std::vector<Call> calls;
};

}  // namespace kelvara::test
