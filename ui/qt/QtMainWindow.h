/*
 * Presents the Qt widgets of one window through the toolkit-neutral interfaces of
 * ui::MainWindowView, so code written against that view can drive them without naming widget
 * classes. Controls that are widgets themselves are held as pointers that start null, and their
 * accessors dereference them unchecked, so the widgets must be built before an accessor is used.
 * List1_1, Text_time and Memo1 go instead through small adapters held by value, and the timer,
 * message pump and dialogs are members too, living as long as the window.
 */
#pragma once

#include "ui/MainWindowView.h"
#include "ui/qt/QtButton.h"
#include "ui/qt/QtCountdownLabel.h"
#include "ui/qt/QtEdit.h"
#include "ui/qt/QtMessageDialogs.h"
#include "ui/qt/QtMessagePump.h"
#include "ui/qt/QtPointerLabel.h"
#include "ui/qt/QtPopup.h"
#include "ui/qt/QtPopupMenu.h"
#include "ui/qt/QtTabControl.h"
#include "ui/qt/QtTextControl.h"
#include "ui/qt/QtTimer.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>

#include <array>
#include <functional>

namespace kelvara::qt {

// The main window as Qt widgets; every control carries its name as objectName.
class QtMainWindow : public QWidget, public ui::MainWindowView {
 public:
  QtMainWindow();

  ui::PointerControl& Text_title() override { return *textTitle_; }
  ui::PointerControl& Image_logo() override { return *imageLogo_; }
  ui::TabControl& TabControl1() override { return *tabs_; }
  ui::TextControl& List1_1() override { return list1_1_; }
  ui::TextControl& Text_time() override { return textTime_; }
  ui::EditControl& Edit_code() override { return *editCode_; }
  ui::ButtonControl& Edit_code_Button() override { return *editCodeButton_; }
  ui::ButtonControl& Button_begin() override { return *buttonBegin_; }
  ui::EditControl& Edit_code_set() override { return *editCodeSet_; }
  ui::EditControl& Edit_time() override { return *editTime_; }
  ui::ButtonControl& Edit_time_Button() override { return *editTimeButton_; }
  ui::PopupControl& Popup_menu() override { return *popupMenu_; }
  // at() checks the range, so a bad index throws std::out_of_range; -1 becomes the largest size_t
  // in the cast and throws as well.
  ui::ButtonControl& ListBox_menu(int index) override {
    return *budgetItems_.at(static_cast<std::size_t>(index));
  }
  ui::EditControl& Edit_code_new1() override { return *editCodeNew1_; }
  ui::EditControl& Edit_code_new2() override { return *editCodeNew2_; }
  ui::ButtonControl& Button_save() override { return *buttonSave_; }
  ui::TextControl& Memo1() override { return memo1_; }
  ui::ButtonControl& Button_moresoft() override { return *buttonMoresoft_; }
  QtPopupMenu& PopupMenu1() override { return popupMenu1_; }
  platform::Timer& Timer1() override { return timer1_; }
  platform::MessagePump& messagePump() override { return pump_; }
  ui::MessageDialogs& dialogs() override { return dialogs_; }
  // The qualified call matters: a plain width() here would call this override again without end.
  int width() const override { return QWidget::width(); }
  void showWindow() override;
  void hideWindow() override { hide(); }
  void startMove() override;

  // Called when a close request has closed the window.
  void setOnClosed(std::function<void()> handler) { onClosed_ = std::move(handler); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Adapts the plain text editor to ui::TextControl, converting between QString and UTF-8
  // std::string on each call.
  class MemoText : public ui::TextControl {
   public:
    explicit MemoText(QPlainTextEdit*& memo) : memo_(memo) {}
    std::string text() const override { return memo_->toPlainText().toStdString(); }
    void setText(const std::string& text) override { memo_->setPlainText(QString::fromStdString(text)); }

   private:
    // A reference to the window's pointer, not a copy of it: the adapter can be made while that
    // pointer is still null and sees the editor once it is assigned. Neither text() nor setText()
    // may be called before then.
    QPlainTextEdit*& memo_;
  };

  QWidget* buildCountdownTab();
  QWidget* buildSettingsTab();
  QWidget* buildHelpTab();

  QtPointerLabel* textTitle_ = nullptr;
  QtPointerLabel* imageLogo_ = nullptr;
  QtTabControl* tabs_ = nullptr;
  QLabel* list1_1Label_ = nullptr;
  QtCountdownLabel* textTimeLabel_ = nullptr;
  QtEdit* editCode_ = nullptr;
  QtButton* editCodeButton_ = nullptr;
  QtButton* buttonBegin_ = nullptr;
  QtEdit* editCodeSet_ = nullptr;
  QtEdit* editTime_ = nullptr;
  QtButton* editTimeButton_ = nullptr;
  QtPopup* popupMenu_ = nullptr;
  // The empty braces set each entry to null until a button is stored there.
  std::array<QtButton*, ui::kBudgetItemCount> budgetItems_{};
  QtEdit* editCodeNew1_ = nullptr;
  QtEdit* editCodeNew2_ = nullptr;
  QtButton* buttonSave_ = nullptr;
  QPlainTextEdit* memo1Edit_ = nullptr;
  QtButton* buttonMoresoft_ = nullptr;

  QtTextControl list1_1_;
  QtTextControl textTime_;
  MemoText memo1_;
  QtTimer timer1_;
  QtMessagePump pump_;
  QtMessageDialogs dialogs_;
  QtPopupMenu popupMenu1_;
  std::function<void()> onClosed_;
  bool shownBefore_ = false;
};

}  // namespace kelvara::qt
