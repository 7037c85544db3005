#pragma once

#include "platform/CommandLauncher.h"

namespace kelvara::test {

// Records the command lines; never starts anything.
class FakeCommandLauncher : public platform::CommandLauncher {
 public:
  void startHidden(const std::vector<std::string>& commandLine) override { started.push_back(commandLine); }

  std::vector<std::vector<std::string>> started;
};

}  // namespace kelvara::test
