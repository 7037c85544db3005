#pragma once

#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

namespace kelvara::ui {

class MessageDialogs;

// The default report of an error that ends a handler: always to standard error, and in a
// message box unless one is already open. A fault that repeats every second thus shows one box
// at a time instead of stacking them inside each other.
class ErrorReport {
 public:
  ErrorReport(MessageDialogs& dialogs, std::ostream& log);

  void report(const std::string& message);

  // Runs handler; an exception it throws ends it and is reported.
  void guard(const std::function<void()>& handler);
  std::function<void()> guarded(std::function<void()> handler);

 private:
  MessageDialogs& dialogs_;
  std::ostream& log_;
  bool showing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvara::ui
