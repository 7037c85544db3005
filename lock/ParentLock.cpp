#include "lock/ParentLock.h"

#include "budget/CountdownClock.h"
#include "budget/GuardCode.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "budget/SettingsStore.h"
#include "lock/ParentLockControls.h"
#include "platform/GuardChannel.h"
#include "ui/controls/ButtonControl.h"
#include "ui/controls/EditControl.h"
#include "ui/controls/MessageDialogs.h"
#include "ui/controls/PopupControl.h"
#include "ui/controls/TabControl.h"

#include <optional>

namespace kelvara {

namespace {

constexpr const char* kWrongPassword = "密码错了！\n\ro*~*o";
constexpr const char* kPasswordsDiffer = "新密码两次输入不相同，再试试！";
constexpr const char* kSaved = "设置已保存！\n\r关机倒计时重新开始了……\"o~o\"";

// The window runs as the child: a child's guesses hold up the password typed here. The box says
// how long, and where the parent is not held up.
std::string tooSoonText(int seconds) {
  const std::string wait = seconds <= 0   ? "请稍后再试"
                           : seconds < 60 ? "请在 " + std::to_string(seconds) + " 秒后再试"
                                          : "请在 " + std::to_string((seconds + 59) / 60) + " 分钟后再试";
  return "密码错误次数过多，" + wait + "。家长的 kelvara 命令、家长自己的账户和手机不受影响。";
}

}  // namespace

ParentLock::ParentLock(ParentLockControls& view, SettingsStore& store, CountdownClock& clock,
                       const PasswordHash& passwordHash, platform::GuardChannel& guard,
                       std::function<void(const std::string&)> statusText)
    : view_(view),
      store_(store),
      clock_(clock),
      passwordHash_(passwordHash),
      guard_(guard),
      statusText_(std::move(statusText)) {}

bool ParentLock::matchesParentPassword(const std::string& typed) {
  const std::string& code = store_.loaded().Code;
  if (lastDefinite_ && typed == lastTyped_ && code == lastCode_) return lastMatched_;
  lastTyped_ = typed;
  lastCode_ = code;
  lastDefinite_ = true;
  tooSoonSeconds_.reset();
  if (typed.empty()) {
    lastMatched_ = false;
  } else if (guard_code::isGuardCode(code)) {
    // Only the guard holds the verifier. A try too soon, or no guard, is no answer about the
    // password, and the next event asks again.
    const platform::GuardCheck checked = guard_.checkPassword(typed);
    lastMatched_ = checked.answer == platform::GuardAnswer::Accepted;
    lastDefinite_ = lastMatched_ || checked.answer == platform::GuardAnswer::WrongPassword;
    if (checked.answer == platform::GuardAnswer::TooSoon) tooSoonSeconds_ = checked.waitSeconds;
  } else {
    lastMatched_ = passwordHash_.verify(typed, code);
  }
  return lastMatched_;
}

void ParentLock::forgetLastCheck() {
  lastTyped_.clear();
  lastCode_.clear();
  lastDefinite_ = false;
}

void ParentLock::Edit_code_ButtonClick() {
  if (!matchesParentPassword(view_.Edit_code().text())) {
    if (tooSoonSeconds_) {
      view_.dialogs().showMessage(tooSoonText(*tooSoonSeconds_), "提示", ui::MessageKind::Warning);
    } else {
      view_.dialogs().showMessage(kWrongPassword, "错误", ui::MessageKind::Warning);
    }
    return;
  }
  clock_.stop();
  statusText_(kPausedHint);
  guard_.pauseAccepted(view_.Edit_code().text());
}

void ParentLock::Edit_codeKeyUp(int key) {
  if (key == ui::kEnterKey) Edit_code_ButtonClick();
}

void ParentLock::Button_beginClick() {
  clock_.start();
  view_.Edit_code().setText("");
  guard_.resumed();
}

void ParentLock::Edit_code_setChange() {
  setSettingsUnlocked(matchesParentPassword(view_.Edit_code_set().text()));
  view_.Edit_code_new1().setText("");
  view_.Edit_code_new2().setText("");
}

void ParentLock::Edit_code_setKeyUp(int key) {
  if (key == ui::kEnterKey) Edit_code_setChange();
}

void ParentLock::setSettingsUnlocked(bool unlocked) {
  view_.Edit_time().setEnabled(unlocked);
  view_.Edit_code_new1().setEnabled(unlocked);
  view_.Edit_code_new2().setEnabled(unlocked);
  view_.Button_save().setEnabled(unlocked);
}

void ParentLock::Edit_time_ButtonClick() {
  if (view_.Edit_time().enabled()) view_.Popup_menu().popup();
}

void ParentLock::ListBox_menuItemClick(int index) {
  view_.Edit_time().setText(view_.ListBox_menu(index).text());
  view_.Popup_menu().close();
}

void ParentLock::Edit_code_new1KeyUp(int key) {
  if (key == ui::kEnterKey) view_.Edit_code_new2().setFocus();
}

void ParentLock::Button_saveClick() {
  auto& newPassword1 = view_.Edit_code_new1();
  auto& newPassword2 = view_.Edit_code_new2();
  if (newPassword1.text() != newPassword2.text()) {
    view_.dialogs().showMessage(kPasswordsDiffer, "提示", ui::MessageKind::Information);
    newPassword2.setText("");
    newPassword2.setFocus();
    return;
  }
  store_.Act_dbconnect();
  clock_.stop();
  std::string budget;
  std::optional<std::string> newPassword;
  try {
    budget = remaining_time::fromBudgetMinutes(view_.Edit_time().text());
    if (!newPassword1.text().empty()) newPassword = newPassword2.text();
    store_.saveSettings(budget, newPassword);
    view_.dialogs().showMessage(kSaved, "提示", ui::MessageKind::Information);
    store_.Act_getdata();
  } catch (...) {
    // A save that failed half-way must not leave the count stopped.
    clock_.start();
    throw;
  }
  clock_.start();
  guard_.settingsSaved(view_.Edit_code_set().text(), budget, newPassword.value_or(""));
  // A guard's token stays in the store when the password changes: the old password's answer
  // must not outlive the save.
  forgetLastCheck();
  view_.Edit_code().setText("");
  view_.Edit_code_set().setText("");
  newPassword1.setText("");
  newPassword2.setText("");
  setSettingsUnlocked(false);
  view_.TabControl1().setActiveTab(0);
}

}  // namespace kelvara
