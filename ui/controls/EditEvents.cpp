#include "ui/controls/EditEvents.h"

#include "ui/controls/EditControl.h"

namespace kelvara::ui {

void EditEvents::change() {
  edited_ = false;
  if (onChange) onChange();
}

void EditEvents::enterPressed() {
  enterDown_ = true;
  change();
}

void EditEvents::keyReleased(int key) {
  if (key == kEnterKey) {
    // Cleared first: the handler may open a box whose Enter is released here again.
    if (!enterDown_) return;
    enterDown_ = false;
  }
  if (onKeyUp) onKeyUp(key);
}

void EditEvents::focusLost() {
  enterDown_ = false;
  if (edited_) change();
  if (onExit) onExit();
}

void EditEvents::focusLent() {
  enterDown_ = false;
}

void EditEvents::programChangedText() {
  change();
}

}  // namespace kelvara::ui
