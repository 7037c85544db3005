#pragma once

#include <functional>

namespace kelvara::ui {

// When an edit field raises its events, whatever toolkit draws it:
// - change: when Enter is pressed, when the field loses the focus after its text was edited, and
//   at once whenever the program sets a different text;
// - exit: on every loss of focus, after the change it may bring;
// - key-up: on every released key, with its key code (13 for Enter); the release of Enter only
//   when its press came to the field too. The release of an Enter that closed a message box on
//   its press thus does not count as Enter in the field the box gives the focus back to.
class EditEvents {
 public:
  std::function<void()> onChange;
  std::function<void()> onExit;
  std::function<void(int key)> onKeyUp;

  // What the toolkit reports; each may raise events.
  void userEdited() { edited_ = true; }
  // Not for the repeats of a key held down.
  void enterPressed();
  void keyReleased(int key);
  // Leaving the field.
  void focusLost();
  // The focus going to another window for a while, such as a message box: not leaving the field,
  // but the keys pressed there are not the field's.
  void focusLent();
  void programChangedText();

 private:
  void change();

  bool edited_ = false;
  bool enterDown_ = false;
};

}  // namespace kelvara::ui
