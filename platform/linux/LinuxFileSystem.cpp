#include "platform/linux/LinuxFileSystem.h"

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

}  // namespace kelvara::platform
