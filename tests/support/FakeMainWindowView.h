#pragma once

#include "tests/support/FakeButtonControl.h"
#include "tests/support/FakeEditControl.h"
#include "tests/support/FakeMessageDialogs.h"
#include "tests/support/FakeMessagePump.h"
#include "tests/support/FakePopupMenu.h"
#include "tests/support/FakeTextControl.h"
#include "tests/support/FakeTimer.h"
#include "tests/support/FakeWindowParts.h"
#include "ui/MainWindowView.h"

#include <array>

namespace kelvara::test {

// The main window without a toolkit, in the state the window is created in.
class FakeMainWindowView : public ui::MainWindowView {
 public:
  ui::PointerControl& Text_title() override { return textTitle; }
  ui::PointerControl& Image_logo() override { return imageLogo; }
  ui::TabControl& TabControl1() override { return tabs; }
  ui::TextControl& List1_1() override { return list1_1; }
  ui::TextControl& Text_time() override { return textTime; }
  ui::EditControl& Edit_code() override { return editCode; }
  ui::ButtonControl& Edit_code_Button() override { return editCodeButton; }
  ui::ButtonControl& Button_begin() override { return buttonBegin; }
  ui::EditControl& Edit_code_set() override { return editCodeSet; }
  ui::EditControl& Edit_time() override { return editTime; }
  ui::ButtonControl& Edit_time_Button() override { return editTimeButton; }
  ui::PopupControl& Popup_menu() override { return popupMenu; }
  ui::ButtonControl& ListBox_menu(int index) override {
    return budgetItems.at(static_cast<std::size_t>(index));
  }
  ui::EditControl& Edit_code_new1() override { return editCodeNew1; }
  ui::EditControl& Edit_code_new2() override { return editCodeNew2; }
  ui::ButtonControl& Button_save() override { return buttonSave; }
  ui::TextControl& Memo1() override { return memo1; }
  ui::ButtonControl& Button_moresoft() override { return buttonMoresoft; }
  ui::PopupMenu& PopupMenu1() override { return popupMenu1; }
  platform::Timer& Timer1() override { return timer1; }
  platform::MessagePump& messagePump() override { return pump; }
  ui::MessageDialogs& dialogs() override { return messages; }
  int width() const override { return 414; }
  void showWindow() override {
    visible = true;
    ++showRequests;
  }
  void hideWindow() override { visible = false; }
  void startMove() override { ++moves; }

  FakePointerControl textTitle;
  FakePointerControl imageLogo;
  FakeTabControl tabs;
  FakeTextControl list1_1{"距离今天关机时间还有(分:秒)："};
  FakeTextControl textTime{"120:00"};
  FakeEditControl editCode;
  FakeButtonControl editCodeButton{"暂停"};
  FakeButtonControl buttonBegin{"开始倒计时"};
  FakeEditControl editCodeSet;
  FakeEditControl editTime{"120", false};
  FakeButtonControl editTimeButton{"▲"};
  FakePopupControl popupMenu;
  std::array<FakeButtonControl, 7> budgetItems{
      FakeButtonControl{"30"}, FakeButtonControl{"45"},  FakeButtonControl{"60"}, FakeButtonControl{"75"},
      FakeButtonControl{"90"}, FakeButtonControl{"105"}, FakeButtonControl{"120"}};
  FakeEditControl editCodeNew1{"", false};
  FakeEditControl editCodeNew2{"", false};
  FakeButtonControl buttonSave{"保存", false};
  FakeTextControl memo1;
  FakeButtonControl buttonMoresoft{"更多我的软件 →"};
  FakePopupMenu popupMenu1;
  FakeTimer timer1;
  FakeMessagePump pump;
  FakeMessageDialogs messages;
  bool visible = true;
  int showRequests = 0;
  int moves = 0;
};

}  // namespace kelvara::test
