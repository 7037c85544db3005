#pragma once

#include "ui/MainWindowView.h"
#include "ui/qt/QtMessageDialogs.h"
#include "ui/qt/QtMessagePump.h"
#include "ui/qt/QtTextControl.h"
#include "ui/qt/QtTimer.h"

#include <QLabel>
#include <QWidget>

#include <functional>

namespace kelvara::qt {

// The main window as Qt widgets; controls carry their names as objectName.
class QtMainWindow : public QWidget, public ui::MainWindowView {
 public:
  QtMainWindow();

  ui::TextControl& Text_time() override { return textTime_; }
  ui::TextControl& Edit_time() override { return editTime_; }
  ui::Timer& Timer1() override { return timer1_; }
  ui::MessagePump& messagePump() override { return pump_; }
  ui::MessageDialogs& dialogs() override { return dialogs_; }
  void showWindow() override;

  // Called when a close request has closed the window.
  void setOnClosed(std::function<void()> handler) { onClosed_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* textTimeLabel_;
  QLabel* editTimeLabel_;
  QtTextControl textTime_;
  QtTextControl editTime_;
  QtTimer timer1_;
  QtMessagePump pump_;
  QtMessageDialogs dialogs_;
  std::function<void()> onClosed_;
};

}  // namespace kelvara::qt
