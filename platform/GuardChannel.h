#pragma once

#include "platform/GuardAnswer.h"
#include "platform/GuardCheck.h"
#include "platform/GuardRequest.h"
#include "platform/GuardToday.h"

#include <functional>
#include <string>

namespace kelvara::platform {

// Tells the guard what the parent did, so that it counts on or holds off as the program does, and
// asks it for the password where only its ledger holds the verifier. Every announcement returns
// at once: the guard's answer, or its absence, changes nothing the user sees. The guard's own news
// (time given, a pause, an exempt account) comes back through follow.
class GuardChannel {
 public:
  virtual ~GuardChannel() = default;
  // Waits a few seconds at most; a guard that does not answer by then is NoGuard.
  virtual GuardCheck checkPassword(const std::string& password) = 0;
  // The parent paused the count with this password; the guard checks it before it pauses too.
  virtual void pauseAccepted(const std::string& password) = 0;
  // The count runs again; anyone may resume.
  virtual void resumed() = 0;
  // The settings were saved after this password unlocked them: the budget as MMM:SS and the new
  // password, empty when it stays.
  virtual void settingsSaved(const std::string& password, const std::string& budget,
                             const std::string& newPassword) = 0;

  // The guard's view of today; waits as long as a check at most. Without a guard, guard is false.
  virtual GuardToday today() = 0;
  // From now on news runs with the guard's new view whenever the guard says it changed, and when
  // a guard (re)starts; never with an empty view. An empty function ends the news.
  virtual void follow(std::function<void(const GuardToday&)> news) = 0;
  // The child asks the parent for more time; waits as long as a check at most.
  virtual GuardRequest askForTime() = 0;
};

}  // namespace kelvara::platform
