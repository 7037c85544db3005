#pragma once

#include "platform/Processes.h"

namespace kelvara::platform {

// Processes as /proc shows them. A process's image name is the file name of its executable
// (/proc/PID/exe), compared exactly. Neither the command name (/proc/PID/comm, cut to 15
// characters and set by the process itself) nor argv[0] (whatever the starter chose) is used.
class LinuxProcesses : public Processes {
 public:
  std::string ownExecutablePath() const override;
  char pathSeparator() const override { return '/'; }
  // SIGKILL, as an ending by force. Processes whose executable we may not read (other users',
  // unless we are root) are left alone: we could not end them either.
  void terminateByImageName(const std::string& imageName) override;

  // The image name of process pid; empty when it has no executable or we may not see it.
  static std::string imageNameOf(int pid);
};

}  // namespace kelvara::platform
