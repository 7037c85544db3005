#include "platform/win32/Win32FileSystem.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <filesystem>
#include <system_error>

namespace kelvara::platform {

bool Win32FileSystem::exists(const std::string& path) const {
  return ::GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Win32FileSystem::createDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(toWide(path)), error);
}

void Win32FileSystem::setHidden(const std::string& path) {
  ::SetFileAttributesW(toWide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
}

bool Win32FileSystem::removeFile(const std::string& path) {
  return ::DeleteFileW(toWide(path).c_str()) != 0;
}

}  // namespace kelvara::platform
