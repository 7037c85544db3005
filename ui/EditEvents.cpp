/*
 * The edited_ flag decides whether losing the focus still raises a change.
 */
#include "ui/EditEvents.h"

namespace kelvara::ui {

void EditEvents::change() {
  // Cleared first, so a focus loss inside onChange raises no second change.
  edited_ = false;
  if (onChange) onChange();
}

void EditEvents::enterPressed() {
  change();
}

void EditEvents::keyReleased(int key) {
  if (onKeyUp) onKeyUp(key);
}

void EditEvents::focusLost() {
  if (edited_) change();
  if (onExit) onExit();
}

void EditEvents::programChangedText() {
  change();
}

}  // namespace kelvara::ui
