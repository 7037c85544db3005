#pragma once

#include "platform/GuardAnswer.h"

#include <string>

namespace kelvara::platform {

// Tells the guard what the parent did, so that it counts on or holds off as the program does, and
// asks it for the password where only its ledger holds the verifier. Every announcement returns
// at once: the guard's answer, or its absence, changes nothing the user sees.
class GuardChannel {
 public:
  virtual ~GuardChannel() = default;
  // Waits a few seconds at most; a guard that does not answer by then is NoGuard.
  virtual GuardAnswer checkPassword(const std::string& password) = 0;
  // The parent paused the count with this password; the guard checks it before it pauses too.
  virtual void pauseAccepted(const std::string& password) = 0;
  // The count runs again; anyone may resume.
  virtual void resumed() = 0;
  // The settings were saved after this password unlocked them: the budget as MMM:SS and the new
  // password, empty when it stays.
  virtual void settingsSaved(const std::string& password, const std::string& budget,
                             const std::string& newPassword) = 0;
};

}  // namespace kelvara::platform
