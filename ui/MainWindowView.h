#pragma once

namespace kelvara::ui {

class ButtonControl;
class EditControl;
class MessageDialogs;
class MessagePump;
class PointerControl;
class PopupControl;
class TabControl;
class TextControl;
class Timer;

inline constexpr int kBudgetItemCount = 7;

// The main window's controls and components as a toolkit realises them. The shared behaviour
// in TForm_Main and the parent lock reach them only through this.
class MainWindowView {
 public:
  virtual ~MainWindowView() = default;

  virtual PointerControl& Text_title() = 0;
  virtual PointerControl& Image_logo() = 0;
  virtual TabControl& TabControl1() = 0;

  virtual TextControl& Text_time() = 0;
  virtual EditControl& Edit_code() = 0;
  virtual ButtonControl& Edit_code_Button() = 0;
  virtual ButtonControl& Button_begin() = 0;

  virtual EditControl& Edit_code_set() = 0;
  virtual EditControl& Edit_time() = 0;
  virtual ButtonControl& Edit_time_Button() = 0;
  virtual PopupControl& Popup_menu() = 0;
  // ListBox_menu1 ... ListBox_menu7, by index 0 to 6.
  virtual ButtonControl& ListBox_menu(int index) = 0;
  virtual EditControl& Edit_code_new1() = 0;
  virtual EditControl& Edit_code_new2() = 0;
  virtual ButtonControl& Button_save() = 0;

  virtual TextControl& Memo1() = 0;
  virtual ButtonControl& Button_moresoft() = 0;

  virtual Timer& Timer1() = 0;
  virtual MessagePump& messagePump() = 0;
  virtual MessageDialogs& dialogs() = 0;

  virtual int width() const = 0;
  // Shows the window on top of the others.
  virtual void showWindow() = 0;
  virtual void hideWindow() = 0;
  // Lets the user drag the window with the pressed mouse button.
  virtual void startMove() = 0;
};

}  // namespace kelvara::ui
