#include "platform/linux/LinuxFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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

void LinuxFileSystem::shareWithAllUsers(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat file {};
  if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == ::geteuid() &&
      (file.st_mode & 0777) != 0666)
    ::fchmod(fd, 0666);
  ::close(fd);
}

}  // namespace kelvara::platform
