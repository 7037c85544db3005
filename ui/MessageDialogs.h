#pragma once

#include <string>

namespace kelvara::ui {

enum class MessageKind { Information, Warning, Error };

// Modal message boxes owned by the main window, with a single OK button.
class MessageDialogs {
 public:
  virtual ~MessageDialogs() = default;
  virtual void showMessage(const std::string& text, const std::string& caption, MessageKind kind) = 0;
};

}  // namespace kelvara::ui
