#pragma once

#include "platform/GuardToday.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kelvara {
class CountdownClock;
namespace platform {
class GuardChannel;
}
}  // namespace kelvara

namespace kelvara::ui {

class ErrorReport;
class MessageDialogs;
class TextControl;

// What the window does with the guard's news: the guard's count where it differs from the
// window's (time given, a plan changed), its pause, an account it does not count, and the answer
// to the child's request. Without a guard nothing here changes anything.
class GuardFollower {
 public:
  // The controls of the countdown page: its caption and the count itself. The news comes from
  // the event loop, outside any handler: its errors go to the report.
  GuardFollower(platform::GuardChannel& guard, CountdownClock& clock, TextControl& caption,
                TextControl& display, MessageDialogs& dialogs, ErrorReport& errorReport,
                std::function<void(const std::string&)> statusText);
  ~GuardFollower();
  GuardFollower(const GuardFollower&) = delete;
  GuardFollower& operator=(const GuardFollower&) = delete;

  // Asks the guard once, before the first tick, and follows it from then on.
  void start();
  // The child's request for more time, from the tray icon's menu.
  void askForTime();

  // The guard's view, as its news or an answer brings it.
  void take(const platform::GuardToday& view);
  // After a handler of the window that starts the clock or shows the store's count: an account
  // the guard does not count still counts nothing.
  void keepExempt();
  bool exempt() const { return exempt_; }

 private:
  void applyCount(const platform::GuardToday& view);
  void showExempt();
  void answerRequest(const platform::GuardToday& view);
  void tell(const std::string& text);

  platform::GuardChannel& guard_;
  CountdownClock& clock_;
  TextControl& caption_;
  TextControl& display_;
  MessageDialogs& dialogs_;
  ErrorReport& errorReport_;
  std::function<void(const std::string&)> statusText_;
  bool exempt_ = false;
  bool paused_ = false;
  // The request this window made and whose answer it has not shown yet; 0 for none.
  std::uint32_t askedId_ = 0;
};

}  // namespace kelvara::ui
