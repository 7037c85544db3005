#include "guard/linux/LinuxStoreNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvara::guard {

namespace {

// A tree planted at a store's name is taken away this much at a time: a huge one must not hold
// up the second.
constexpr int kMostRemovedAtOnce = 4096;
constexpr int kDeepest = 16;

// Takes away the folder `name` in `parent` and all it holds, following no link; false when some
// of it is left for the next time.
bool removeTree(int parent, const char* name, int depth, int& budget) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ::unlinkat(parent, name, 0) == 0;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  bool whole = true;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (--budget < 0) {
      whole = false;
      break;
    }
    struct stat file {};
    if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(file.st_mode)) {
      whole = depth < kDeepest && removeTree(fd, entry->d_name, depth + 1, budget) && whole;
    } else if (::unlinkat(fd, entry->d_name, 0) != 0) {
      whole = false;
    }
  }
  ::closedir(folder);
  return whole && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

bool clearName(const std::string& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return errno == ENOENT;
  if (S_ISREG(file.st_mode)) {
    if (file.st_uid == ::geteuid()) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    const bool owned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       ::fchown(fd, ::geteuid(), ::getegid()) == 0 && ::fchmod(fd, 0666) == 0;
    ::close(fd);
    return owned;
  }
  if (!S_ISDIR(file.st_mode)) return ::unlink(path.c_str()) == 0;
  int budget = kMostRemovedAtOnce;
  return removeTree(AT_FDCWD, path.c_str(), 0, budget);
}

}  // namespace

std::optional<NameLook> LinuxStoreNames::look(const std::string& path) const {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return std::nullopt;
  return NameLook{static_cast<long long>(file.st_ino), static_cast<long long>(file.st_size),
                  static_cast<long long>(file.st_ctim.tv_sec), static_cast<long long>(file.st_ctim.tv_nsec),
                  S_ISREG(file.st_mode)};
}

std::int64_t LinuxStoreNames::nowSeconds() const {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

bool LinuxStoreNames::clear(const std::string& path) {
  const bool cleared = clearName(path);
  error_ = cleared ? 0 : errno;
  return cleared;
}

bool LinuxStoreNames::renameOver(const std::string& from, const std::string& to) {
  const bool renamed = ::rename(from.c_str(), to.c_str()) == 0;
  error_ = renamed ? 0 : errno;
  return renamed;
}

std::string LinuxStoreNames::lastError() const {
  return std::strerror(error_);
}

}  // namespace kelvara::guard
