#pragma once

#include "ui/controls/MessageDialogs.h"

#include <windows.h>

namespace kelvara::win32 {

// MessageBoxW owned by the main window, so that it stays above it.
class Win32MessageDialogs : public ui::MessageDialogs {
 public:
  void setOwner(HWND owner) { owner_ = owner; }
  // Returns when the box is closed; its loop dispatches the timer's messages meanwhile.
  void open(const std::string& text, const std::string& caption, ui::MessageKind kind,
            std::function<void()> closed) override;

  static UINT iconOf(ui::MessageKind kind);

 private:
  HWND owner_ = nullptr;
};

}  // namespace kelvara::win32
