#pragma once

#include "lock/ParentLockControls.h"

namespace kelvara::platform {
class MessagePump;
class Timer;
}  // namespace kelvara::platform

namespace kelvara::ui {

class ButtonControl;
class EditControl;
class MessageDialogs;
class PointerControl;
class PopupControl;
class PopupMenu;
class TabControl;
class TextControl;

inline constexpr int kBudgetItemCount = 7;

// The main window's controls and components as a toolkit realises them. The shared behaviour
// in TForm_Main reaches them only through this; the parent lock through the part it uses.
class MainWindowView : public ParentLockControls {
 public:
  virtual PointerControl& Text_title() = 0;
  virtual PointerControl& Image_logo() = 0;
  TabControl& TabControl1() override = 0;

  virtual TextControl& List1_1() = 0;
  virtual TextControl& Text_time() = 0;
  EditControl& Edit_code() override = 0;
  virtual ButtonControl& Edit_code_Button() = 0;
  virtual ButtonControl& Button_begin() = 0;

  EditControl& Edit_code_set() override = 0;
  EditControl& Edit_time() override = 0;
  virtual ButtonControl& Edit_time_Button() = 0;
  PopupControl& Popup_menu() override = 0;
  ButtonControl& ListBox_menu(int index) override = 0;
  EditControl& Edit_code_new1() override = 0;
  EditControl& Edit_code_new2() override = 0;
  ButtonControl& Button_save() override = 0;

  virtual TextControl& Memo1() = 0;
  virtual ButtonControl& Button_moresoft() = 0;

  // The tray icon's context menu.
  virtual PopupMenu& PopupMenu1() = 0;

  virtual platform::Timer& Timer1() = 0;
  virtual platform::MessagePump& messagePump() = 0;
  MessageDialogs& dialogs() override = 0;

  virtual int width() const = 0;
  // Shows the window on top of the others.
  virtual void showWindow() = 0;
  virtual void hideWindow() = 0;
  // Lets the user drag the window with the pressed mouse button.
  virtual void startMove() = 0;
};

}  // namespace kelvara::ui
