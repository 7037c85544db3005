#pragma once

#include "ui/controls/ButtonControl.h"
#include "ui/win32/Win32DrawnWindow.h"

#include <string>

namespace kelvara::win32 {

class Win32Surface;
class Win32Theme;

enum class ButtonLook {
  Primary,   // filled with the main colour
  Outline,   // light, with a border
  Embedded,  // a small button inside an edit field
  Arrow,     // the budget field's arrow, drawn upside down
  ListItem,  // an item of the budget list
};

// A button drawn in the window's style. Only the primary and outline buttons take the focus,
// as an edit field's buttons and list items must leave it where it is.
class Win32Button : public Win32DrawnWindow, public ui::ButtonControl {
 public:
  Win32Button(HWND parent, const Win32Surface& surface, Win32Theme& theme, const std::string& text,
              ButtonLook look, int size);

  std::string text() const override { return text_; }
  void setText(const std::string& text) override;
  bool enabled() const override;
  void setEnabled(bool enabled) override;
  void setOnClick(std::function<void()> handler) override { onClick_ = std::move(handler); }

  // Wide enough for the text, and at least square.
  int preferredWidth(int height) const;
  // Clicks as a mouse would: press and release inside.
  void click();

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  bool takesFocus() const { return look_ == ButtonLook::Primary || look_ == ButtonLook::Outline; }
  bool usable() const;
  bool cursorInside(LPARAM lParam) const;
  void setHover(bool hover);
  void paint(Win32Canvas& canvas) override;

  Win32Theme& theme_;
  std::string text_;
  std::wstring wideText_;
  ButtonLook look_;
  int size_;
  bool hover_ = false;
  bool pressed_ = false;
  std::function<void()> onClick_;
};

}  // namespace kelvara::win32
