#pragma once

#include "ui/win32/Win32Picture.h"
#include "ui/win32/Win32Surface.h"
#include "ui/win32/Win32Theme.h"

namespace kelvara::win32 {

// The window's background picture, stretched once to the client size and kept as a bitmap,
// so that every control copies its part behind it instead of scaling the picture again.
class Win32Backdrop : public Win32Surface {
 public:
  Win32Backdrop(const wchar_t* resourceName, Argb base);
  ~Win32Backdrop() override;
  Win32Backdrop(const Win32Backdrop&) = delete;
  Win32Backdrop& operator=(const Win32Backdrop&) = delete;

  // Renders the picture for this window at its current client size.
  void render(HWND owner);
  void paintBehind(HDC dc, HWND control, const RECT& area) const override;

 private:
  void release();

  Win32Picture picture_;
  Argb base_;
  HWND owner_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace kelvara::win32
