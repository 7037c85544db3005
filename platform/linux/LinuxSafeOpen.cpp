#include "platform/SafeOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace kelvara::platform {

namespace {

bool acceptable(const struct stat& file, int flags) {
  if (S_ISREG(file.st_mode)) return true;
  // SQLite also opens folders (to sync them) and /dev/urandom, only ever to read.
  const bool readOnly = (flags & O_ACCMODE) == O_RDONLY && (flags & O_CREAT) == 0;
  return readOnly && (S_ISDIR(file.st_mode) || S_ISCHR(file.st_mode));
}

int openNoFollow(const char* path, int flags, int mode) {
  // Non-blocking until the type is known: a planted FIFO would otherwise hang the open.
  const int fd = ::open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fd;
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !acceptable(file, flags)) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

OpenCall safeOpen() {
  return openNoFollow;
}

}  // namespace kelvara::platform
