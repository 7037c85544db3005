#pragma once

#include "platform/KnownFolders.h"

namespace kelvara::platform {

// Linux has no known-folder service: the installation prefix decides (<localstatedir>/lib).
class LinuxKnownFolders : public KnownFolders {
 public:
  explicit LinuxKnownFolders(std::string commonAppData) : commonAppData_(std::move(commonAppData)) {}
  std::string commonAppData() const override { return commonAppData_; }

 private:
  std::string commonAppData_;
};

}  // namespace kelvara::platform
