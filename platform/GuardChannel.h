#pragma once

#include <string>

namespace kelvara::platform {

// Tells the guard what the parent did, so that it counts on or holds off as the program does.
// Every announcement returns at once: the guard's answer, or its absence, changes nothing the
// user sees.
class GuardChannel {
 public:
  virtual ~GuardChannel() = default;
  // The parent paused the count with this password; the guard checks it before it pauses too.
  virtual void pauseAccepted(const std::string& password) = 0;
  // The count runs again; anyone may resume.
  virtual void resumed() = 0;
  // The settings were saved after this password unlocked them.
  virtual void settingsSaved(const std::string& password) = 0;
};

}  // namespace kelvara::platform
