#pragma once

namespace kelvara::ui {

class MessageDialogs;
class MessagePump;
class TextControl;
class Timer;

// The main window's controls and components as a toolkit realises them. The shared behaviour
// in TForm_Main reaches them only through this.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  virtual TextControl& Text_time() = 0;
  virtual TextControl& Edit_time() = 0;
  virtual Timer& Timer1() = 0;

  virtual MessagePump& messagePump() = 0;
  virtual MessageDialogs& dialogs() = 0;

  // Shows the window on top of the others.
  virtual void showWindow() = 0;
};

}  // namespace kelvara::ui
