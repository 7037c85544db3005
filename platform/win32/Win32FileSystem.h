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
  FileKind kindOf(const std::string& path) const override;
  bool moveWithoutReplacing(const std::string& from, const std::string& to) override;
  // The common application-data folder lets every user create files, but a file belongs to its
  // creator: the other users only read it. Users are granted read and write on the file itself
  // (not delete); only a caller who may change the file's permissions does anything.
  void shareWithAllUsers(const std::string& path) override;
};

}  // namespace kelvara::platform
