#pragma once

#include "platform/FileSystem.h"

namespace kelvara::platform {

class LinuxFileSystem : public FileSystem {
 public:
  bool exists(const std::string& path) const override;
  void createDirectories(const std::string& path) override;
  // Linux has no hidden attribute; the folder stays as it is.
  void setHidden(const std::string& path) override;
  bool removeFile(const std::string& path) override;
  FileKind kindOf(const std::string& path) const override;
  bool moveWithoutReplacing(const std::string& from, const std::string& to) override;
  // Mode 0666 whatever our umask, on the file itself and never through a symbolic link.
  void shareWithAllUsers(const std::string& path) override;
};

}  // namespace kelvara::platform
