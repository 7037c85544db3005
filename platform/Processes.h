#pragma once

#include <string>

namespace kelvara::platform {

// The running program and the other processes of the machine.
class Processes {
 public:
  virtual ~Processes() = default;
  // The full path of the running program's executable, as the system reports it.
  virtual std::string ownExecutablePath() const = 0;
  // What comes before an executable's image name in its path: the image name is the text after
  // the last separator.
  virtual char pathSeparator() const = 0;
  // Ends by force every process whose image name is imageName, compared as the system compares
  // image names, and does not wait for them. The calling process is never ended.
  virtual void terminateByImageName(const std::string& imageName) = 0;
};

}  // namespace kelvara::platform
