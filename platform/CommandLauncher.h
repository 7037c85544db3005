#pragma once

#include <string>
#include <vector>

namespace kelvara::platform {

// Starts a program hidden and detached, without waiting and without a shell. The first element
// is the program's absolute path (on Windows also a bare file name, taken from the system folder);
// failures are not observed.
class CommandLauncher {
 public:
  virtual ~CommandLauncher() = default;
  virtual void startHidden(const std::vector<std::string>& commandLine) = 0;
};

}  // namespace kelvara::platform
