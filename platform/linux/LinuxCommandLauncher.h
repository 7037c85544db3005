#pragma once

#include "platform/CommandLauncher.h"

namespace kelvara::platform {

// Detaches through a double fork so that no child is left for us to reap; the command's
// standard streams go to /dev/null.
class LinuxCommandLauncher : public CommandLauncher {
 public:
  void startHidden(const std::vector<std::string>& commandLine) override;
};

}  // namespace kelvara::platform
