#pragma once

namespace kelvara {

namespace ui {
class ButtonControl;
class EditControl;
class MessageDialogs;
class PopupControl;
class TabControl;
}  // namespace ui

// The controls of the countdown and settings tabs that the parent lock works through.
class ParentLockControls {
 public:
  virtual ~ParentLockControls() = default;

  virtual ui::TabControl& TabControl1() = 0;
  virtual ui::EditControl& Edit_code() = 0;
  virtual ui::EditControl& Edit_code_set() = 0;
  virtual ui::EditControl& Edit_time() = 0;
  virtual ui::PopupControl& Popup_menu() = 0;
  // ListBox_menu1 ... ListBox_menu7, by index 0 to 6.
  virtual ui::ButtonControl& ListBox_menu(int index) = 0;
  virtual ui::EditControl& Edit_code_new1() = 0;
  virtual ui::EditControl& Edit_code_new2() = 0;
  virtual ui::ButtonControl& Button_save() = 0;
  virtual ui::MessageDialogs& dialogs() = 0;
};

}  // namespace kelvara
