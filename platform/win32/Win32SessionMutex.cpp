#include "platform/win32/Win32SessionMutex.h"

#include "platform/win32/WideText.h"

#include <windows.h>

namespace kelvara::platform {

Win32SessionMutex::~Win32SessionMutex() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
}

MutexResult Win32SessionMutex::create(const std::string& name) {
  const std::wstring wideName = toWide(name);
  HANDLE handle = ::CreateMutexW(nullptr, FALSE, wideName.c_str());
  // Read at once: any later call may overwrite the last-error code.
  const DWORD error = ::GetLastError();
  if (handle == nullptr) return MutexResult::Failed;
  if (error == ERROR_ALREADY_EXISTS) {
    // Keeping it would keep the mutex alive after the first copy ends.
    ::CloseHandle(handle);
    return MutexResult::AlreadyExists;
  }
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = handle;
  return MutexResult::Created;
}

}  // namespace kelvara::platform
