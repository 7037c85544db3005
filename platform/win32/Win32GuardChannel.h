#pragma once

#include "platform/GuardChannel.h"

namespace kelvara::platform {

// Windows has no guard to tell: the program's own count is the whole limit there.
class Win32GuardChannel : public GuardChannel {
 public:
  GuardAnswer checkPassword(const std::string&) override { return GuardAnswer::NoGuard; }
  void pauseAccepted(const std::string&) override {}
  void resumed() override {}
  void settingsSaved(const std::string&, const std::string&, const std::string&) override {}
  GuardToday today() override { return {}; }
  void follow(std::function<void(const GuardToday&)>) override {}
  GuardRequest askForTime() override { return {}; }
};

}  // namespace kelvara::platform
