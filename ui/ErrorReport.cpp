/*
 * Logs each error, then opens a box unless showing_ is set; guard and guarded feed it what
 * handlers throw.
 */
#include "ui/ErrorReport.h"

#include "ui/controls/MessageDialogs.h"

#include <ostream>

namespace kelvara::ui {

ErrorReport::ErrorReport(MessageDialogs& dialogs, std::ostream& log) : dialogs_(dialogs), log_(log) {}

void ErrorReport::report(const std::string& message) {
  log_ << "Kelvara: " << message << std::endl;
  if (showing_) return;
  // Set before open, so an error reported while open still runs is only logged.
  showing_ = true;
  try {
    // A box may outlive the report (closed while the window goes away).
    dialogs_.open(message, "Kelvara", MessageKind::Error, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) showing_ = false;
    });
  } catch (...) {
    // Left set after a failed open, the flag would keep later errors out of a box.
    showing_ = false;
    throw;
  }
}

void ErrorReport::guard(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    report(error.what());
  }
}

std::function<void()> ErrorReport::guarded(std::function<void()> handler) {
  // The wrapper keeps a plain this, so the ErrorReport must outlive it.
  return [this, handler = std::move(handler)] { guard(handler); };
}

}  // namespace kelvara::ui
