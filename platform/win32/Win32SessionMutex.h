#pragma once

#include "platform/SessionMutex.h"

namespace kelvara::platform {

// A named kernel mutex, created not owned, in the session's namespace. The handle stays open
// until the process ends; the system drops the mutex with the last handle, so a killed copy
// never blocks the next one.
class Win32SessionMutex : public SessionMutex {
 public:
  Win32SessionMutex() = default;
  ~Win32SessionMutex() override;
  Win32SessionMutex(const Win32SessionMutex&) = delete;
  Win32SessionMutex& operator=(const Win32SessionMutex&) = delete;

  MutexResult create(const std::string& name) override;

 private:
  void* handle_ = nullptr;
};

}  // namespace kelvara::platform
