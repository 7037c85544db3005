#pragma once

#include "platform/FileSystem.h"

namespace kelvara::platform {

class Win32FileSystem : public FileSystem {
 public:
  bool exists(const std::string& path) const override;
  void createDirectories(const std::string& path) override;
  // FILE_ATTRIBUTE_HIDDEN replaces every other attribute the folder had.
  void setHidden(const std::string& path) override;
  bool removeFile(const std::string& path) override;
};

}  // namespace kelvara::platform
