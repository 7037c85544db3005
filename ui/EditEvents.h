#pragma once

#include <functional>

namespace kelvara::ui {

// When an edit field raises its events, whatever toolkit draws it:
// - change: when Enter is pressed, when the field loses the focus after its text was edited, and
//   at once whenever the program sets a different text;
// - exit: on every loss of focus, after the change it may bring;
// - key-up: on every released key, with its key code (13 for Enter).
class EditEvents {
 public:
  std::function<void()> onChange;
  std::function<void()> onExit;
  std::function<void(int key)> onKeyUp;

  // What the toolkit reports; each may raise events.
  void userEdited() { edited_ = true; }
  void enterPressed();
  void keyReleased(int key);
  void focusLost();
  void programChangedText();

 private:
  void change();

  bool edited_ = false;
};

}  // namespace kelvara::ui
