#pragma once

#include "ui/controls/PointerControl.h"
#include "ui/controls/TextControl.h"
#include "ui/win32/Win32DrawnWindow.h"
#include "ui/win32/Win32Theme.h"

#include <string>

namespace kelvara::win32 {

class Win32Picture;
class Win32Surface;

struct LabelLook {
  int size = 15;
  Argb colour = colours::kSecondary;
  // DrawText formats; DT_VCENTER also centres a wrapped text.
  UINT format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
  bool bold = false;
  bool handCursor = false;
};

// A text or a picture drawn over the window's picture, reacting to the mouse.
class Win32Label : public Win32DrawnWindow, public ui::TextControl, public ui::PointerControl {
 public:
  Win32Label(HWND parent, const Win32Surface& surface, Win32Theme& theme, const std::string& text,
             LabelLook look);
  // A picture instead of a text, centred at its size in units.
  void setPicture(const Win32Picture* picture, int width, int height);

  std::string text() const override { return text_; }
  void setText(const std::string& text) override;
  void setOnMouseDown(std::function<void()> handler) override { onMouseDown_ = std::move(handler); }
  void setOnDblClick(std::function<void()> handler) override { onDblClick_ = std::move(handler); }

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void paint(Win32Canvas& canvas) override;
  // Where text lies in the client area as drawn in this label's look.
  RECT textArea(const std::wstring& text) const;

  Win32Theme& theme_;
  std::string text_;
  std::wstring wideText_;
  LabelLook look_;
  const Win32Picture* picture_ = nullptr;
  SIZE pictureSize_{};
  std::function<void()> onMouseDown_;
  std::function<void()> onDblClick_;
};

}  // namespace kelvara::win32
