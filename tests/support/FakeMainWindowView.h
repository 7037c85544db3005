#pragma once

#include "tests/support/FakeMessageDialogs.h"
#include "tests/support/FakeMessagePump.h"
#include "tests/support/FakeTextControl.h"
#include "tests/support/FakeTimer.h"
#include "ui/MainWindowView.h"

namespace kelvara::test {

// The main window without a toolkit.
class FakeMainWindowView : public ui::MainWindowView {
 public:
  ui::TextControl& Text_time() override { return textTime; }
  ui::TextControl& Edit_time() override { return editTime; }
  ui::Timer& Timer1() override { return timer1; }
  ui::MessagePump& messagePump() override { return pump; }
  ui::MessageDialogs& dialogs() override { return messages; }
  void showWindow() override { ++showRequests; }

  FakeTextControl textTime{"120:00"};
  FakeTextControl editTime{"120"};
  FakeTimer timer1;
  FakeMessagePump pump;
  FakeMessageDialogs messages;
  int showRequests = 0;
};

}  // namespace kelvara::test
