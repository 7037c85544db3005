/*
 * Holds the controls, theme, timer, message pump, dialogs and tray menu of the main window and
 * hands them out through ui::MainWindowView, so that code written against that interface needs no
 * Win32 types. The controls live in unique_ptrs that the accessors dereference without a check, so
 * an accessor may be called only once its control exists. The timer, pump, dialogs and tray menu
 * are plain members and need no such wait. Window messages come in through Win32Window, which
 * offers them to handleMessage before the default procedure.
 */
#pragma once

#include "platform/win32/Win32MessagePump.h"
#include "platform/win32/Win32Timer.h"
#include "ui/MainWindowView.h"
#include "ui/win32/Win32Backdrop.h"
#include "ui/win32/Win32Button.h"
#include "ui/win32/Win32Edit.h"
#include "ui/win32/Win32Label.h"
#include "ui/win32/Win32MessageDialogs.h"
#include "ui/win32/Win32Panel.h"
#include "ui/win32/Win32Picture.h"
#include "ui/win32/Win32Popup.h"
#include "ui/win32/Win32PopupMenu.h"
#include "ui/win32/Win32TabBar.h"
#include "ui/win32/Win32Theme.h"
#include "ui/win32/Win32Window.h"

#include <array>
#include <memory>

namespace kelvara::win32 {

// The main window drawn with the Win32 API: borderless, on top, 414 x 682 units, with the
// controls of the Qt window in the same places.
class Win32MainWindow : public Win32Window, public ui::MainWindowView {
 public:
  Win32MainWindow();
  ~Win32MainWindow() override;

  Win32Label& Text_title() override { return *textTitle_; }
  Win32Label& Image_logo() override { return *imageLogo_; }
  Win32TabBar& TabControl1() override { return *tabs_; }
  Win32Label& List1_1() override { return *list1_1_; }
  Win32Label& Text_time() override { return *textTime_; }
  Win32Edit& Edit_code() override { return *editCode_; }
  ui::ButtonControl& Edit_code_Button() override { return *editCodeButton_; }
  ui::ButtonControl& Button_begin() override { return *buttonBegin_; }
  Win32Edit& Edit_code_set() override { return *editCodeSet_; }
  Win32Edit& Edit_time() override { return *editTime_; }
  ui::ButtonControl& Edit_time_Button() override { return *editTimeButton_; }
  Win32Popup& Popup_menu() override { return *popupMenu_; }
  // at() throws std::out_of_range for a bad index. A negative one is caught too, since -1 becomes
  // the largest size_t.
  ui::ButtonControl& ListBox_menu(int index) override {
    return *budgetItems_.at(static_cast<std::size_t>(index));
  }
  ui::EditControl& Edit_code_new1() override { return *editCodeNew1_; }
  ui::EditControl& Edit_code_new2() override { return *editCodeNew2_; }
  ui::ButtonControl& Button_save() override { return *buttonSave_; }
  ui::TextControl& Memo1() override { return *memo1_; }
  ui::ButtonControl& Button_moresoft() override { return *buttonMoresoft_; }
  Win32PopupMenu& PopupMenu1() override { return popupMenu1_; }
  platform::Timer& Timer1() override { return timer1_; }
  platform::MessagePump& messagePump() override { return pump_; }
  ui::MessageDialogs& dialogs() override { return dialogs_; }
  int width() const override;
  void showWindow() override;
  void hideWindow() override;
  void startMove() override;

  // The controls as windows, for tests that drive them with messages; the named ones above
  // return their windows too.
  Win32Button& button(ui::ButtonControl& control);
  Win32Panel& page(int index) { return *pages_.at(static_cast<std::size_t>(index)); }
  // Const access allows px() and rect() but not setDpi() or font(), so a caller can't drop or add
  // cached fonts through it.
  const Win32Theme& theme() const { return theme_; }

 protected:
  // Returning true ends the message with `result` as its answer; returning false passes it on to
  // the default procedure.
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void createControls();
  void applyScale(int dpi, const RECT* suggested);
  void layout();
  void showPage(int index);

  // Declared before the controls and so destroyed after them: the popup and the tab bar keep
  // references to it, and its destructor deletes the fonts it gave out.
  Win32Theme theme_;
  Win32Backdrop backdrop_;
  Win32Picture logo_;
  std::unique_ptr<Win32Label> imageLogo_;
  std::unique_ptr<Win32Label> textTitle_;
  std::array<std::unique_ptr<Win32Panel>, 3> pages_;
  std::unique_ptr<Win32TabBar> tabs_;

  std::unique_ptr<Win32Label> list1_1_;
  std::unique_ptr<Win32Label> textTime_;
  std::unique_ptr<Win32Edit> editCode_;
  std::unique_ptr<Win32Button> editCodeButton_;
  std::unique_ptr<Win32Button> buttonBegin_;
  std::unique_ptr<Win32Label> textAttention_;

  std::unique_ptr<Win32Edit> editCodeSet_;
  std::unique_ptr<Win32Label> list2_2_;
  std::unique_ptr<Win32Edit> editTime_;
  std::unique_ptr<Win32Button> editTimeButton_;
  // Keeps bare pointers to the items added to it and moves them whenever it is placed, so an added
  // button must stay alive as long as the popup can be placed.
  std::unique_ptr<Win32Popup> popupMenu_;
  std::array<std::unique_ptr<Win32Button>, ui::kBudgetItemCount> budgetItems_;
  std::unique_ptr<Win32Label> list2_4_;
  std::unique_ptr<Win32Edit> editCodeNew1_;
  std::unique_ptr<Win32Edit> editCodeNew2_;
  std::unique_ptr<Win32Button> buttonSave_;

  std::unique_ptr<Win32Label> memo1_;
  std::unique_ptr<Win32Button> buttonMoresoft_;

  platform::Win32Timer timer1_;
  platform::Win32MessagePump pump_;
  Win32MessageDialogs dialogs_;
  // Its constructor throws when the system menu can't be created, which makes constructing the
  // whole window fail. Its popup() does nothing until it has been given an owner window.
  Win32PopupMenu popupMenu1_;
  HWND savedFocus_ = nullptr;
};

}  // namespace kelvara::win32
