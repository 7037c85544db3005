#include "platform/linux/LinuxSessionMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace kelvara::platform {

LinuxSessionMutex::~LinuxSessionMutex() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LinuxSessionMutex::lockPath(const std::string& name) {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir != nullptr && *runtimeDir != '\0') return std::string(runtimeDir) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

MutexResult LinuxSessionMutex::create(const std::string& name) {
  const std::string path = lockPath(name);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return MutexResult::Failed;
  // In /tmp another user may have made the file first and hold its lock: a lock that is not our
  // own file tells nothing about our session, and the program runs unguarded instead of not at all.
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::getuid()) {
    ::close(fd);
    return MutexResult::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? MutexResult::AlreadyExists : MutexResult::Failed;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return MutexResult::Created;
}

}  // namespace kelvara::platform
