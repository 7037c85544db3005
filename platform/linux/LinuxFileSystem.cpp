/*
 * Answers simple questions through std::filesystem, whose error_code overloads report a system
 * error without throwing, and uses direct system calls where links, races or file modes matter.
 * Failures come back as a plain result or are dropped.
 */
#include "platform/linux/LinuxFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kelvara::platform {

bool LinuxFileSystem::exists(const std::string& path) const {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

void LinuxFileSystem::createDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
}

void LinuxFileSystem::setHidden(const std::string&) {}

bool LinuxFileSystem::removeFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::remove(path, error);
}

FileKind LinuxFileSystem::kindOf(const std::string& path) const {
  struct stat file {};
  // lstat looks at the link itself, so a symbolic link is Other even when it leads to a regular
  // file. Only ENOENT means Missing.
  if (::lstat(path.c_str(), &file) != 0) return errno == ENOENT ? FileKind::Missing : FileKind::Other;
  if (!S_ISREG(file.st_mode)) return FileKind::Other;
  return file.st_size == 0 ? FileKind::Empty : FileKind::Regular;
}

bool LinuxFileSystem::moveWithoutReplacing(const std::string& from, const std::string& to) {
  // The kernel checks and renames in one step, so a target that appears meanwhile is not
  // overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name, then the first one goes.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

void LinuxFileSystem::shareWithAllUsers(const std::string& path) {
  // Checks and mode change share this descriptor, so both concern the same file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat file {};
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() &&
      (file.st_mode & 0777) != 0666)
    ::fchmod(fd, 0666);
  ::close(fd);
}

}  // namespace kelvara::platform
