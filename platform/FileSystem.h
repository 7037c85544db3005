#pragma once

#include <string>

namespace kelvara::platform {

// What a name holds, seen without following a link.
enum class FileKind {
  Missing,
  Empty,    // a regular file of no bytes
  Regular,  // a regular file with content
  Other,    // a link, a folder, a device, or a name that cannot be examined
};

// Paths are UTF-8 text. Failures are not reported: callers meet them at the next step.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool exists(const std::string& path) const = 0;
  virtual void createDirectories(const std::string& path) = 0;
  // Makes the hidden flag the folder's only attribute, where the system has such a flag.
  virtual void setHidden(const std::string& path) = 0;
  virtual bool removeFile(const std::string& path) = 0;
  virtual FileKind kindOf(const std::string& path) const = 0;
  // Gives the file at from the name to, unless to names something already; false when not moved.
  virtual bool moveWithoutReplacing(const std::string& from, const std::string& to) = 0;
  // Lets every user of the machine read and write a file of ours; another user's file stays as
  // it is.
  virtual void shareWithAllUsers(const std::string& path) = 0;
};

}  // namespace kelvara::platform
