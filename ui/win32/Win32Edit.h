#pragma once

#include "ui/controls/EditControl.h"
#include "ui/controls/EditEvents.h"
#include "ui/win32/Win32DrawnWindow.h"
#include "ui/win32/Win32Surface.h"
#include "ui/win32/Win32Theme.h"

#include <string>

namespace kelvara::win32 {

class Win32Button;

enum class EditKind {
  Password,  // masked digits the user types
  Display,   // big digits the program sets; it never takes the focus
};

// A rounded edit field whose events follow the shared edit-field rules. It may hold one button at
// its right end, created with this field as parent and as surface.
class Win32Edit : public Win32DrawnWindow, public Win32Surface, public ui::EditControl {
 public:
  Win32Edit(HWND parent, const Win32Surface& surface, Win32Theme& theme, EditKind kind, int maxDigits,
            int size, const std::string& prompt = "");
  ~Win32Edit() override;

  void setEmbeddedButton(Win32Button* button);
  // The inner edit control of a password field, where the user types.
  HWND editHandle() const { return edit_.handle(); }

  std::string text() const override;
  void setText(const std::string& text) override;
  bool enabled() const override;
  void setEnabled(bool enabled) override;
  void setFocus() override;
  void setOnChange(std::function<void()> handler) override { events_.onChange = std::move(handler); }
  void setOnExit(std::function<void()> handler) override { events_.onExit = std::move(handler); }
  void setOnKeyUp(std::function<void(int)> handler) override { events_.onKeyUp = std::move(handler); }

  void paintBehind(HDC dc, HWND control, const RECT& area) const override;

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  struct Look {
    Argb fill;
    Argb border;
    Argb text;
    int radius;
    bool dashed;
  };
  Look look() const;
  bool focused() const;
  bool handleEditMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void placeChildren();
  void paint(Win32Canvas& canvas) override;
  void pasteDigits();
  void keepDigits();

  Win32Theme& theme_;
  EditKind kind_;
  int maxDigits_;
  int size_;
  Win32HookedWindow edit_;
  Win32Button* button_ = nullptr;
  std::wstring displayText_;
  ui::EditEvents events_;
  bool settingText_ = false;
  // The embedded button's width and margin, kept free of text.
  int buttonRoom_ = 0;
  HBRUSH editBrush_ = nullptr;
  COLORREF editBrushColour_ = 0;
};

}  // namespace kelvara::win32
