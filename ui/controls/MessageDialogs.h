#pragma once

#include <functional>
#include <string>

namespace kelvara::ui {

enum class MessageKind { Information, Warning, Error };

// Modal message boxes owned by the main window, with a single OK button. A box never holds the
// countdown: the toolkit returns at once and shows it (Qt), or runs its own loop in which the
// timer keeps firing (Win32). closed runs once the box has gone.
class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  virtual void open(const std::string& text, const std::string& caption, MessageKind kind,
                    std::function<void()> closed) = 0;

  void showMessage(const std::string& text, const std::string& caption, MessageKind kind) {
    open(text, caption, kind, {});
  }
};

}  // namespace kelvara::ui
