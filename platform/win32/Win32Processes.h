#pragma once

#include "platform/Processes.h"

namespace kelvara::platform {

class Win32Processes : public Processes {
 public:
  std::string ownExecutablePath() const override;
  char pathSeparator() const override { return '\\'; }
  // Image names are compared as the file system compares names: without regard to case.
  void terminateByImageName(const std::string& imageName) override;
};

}  // namespace kelvara::platform
