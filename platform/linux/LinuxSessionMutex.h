#pragma once

#include "platform/SessionMutex.h"

namespace kelvara::platform {

// An exclusive lock on a file in the user's runtime folder, held until the process ends. The
// kernel drops it when the process dies, so a killed copy never blocks the next one.
class LinuxSessionMutex : public SessionMutex {
 public:
  LinuxSessionMutex() = default;
  ~LinuxSessionMutex() override;
  LinuxSessionMutex(const LinuxSessionMutex&) = delete;
  LinuxSessionMutex& operator=(const LinuxSessionMutex&) = delete;

  MutexResult create(const std::string& name) override;

  static std::string lockPath(const std::string& name);

 private:
  int fd_ = -1;
};

}  // namespace kelvara::platform
