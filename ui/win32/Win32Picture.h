#pragma once

#include <windows.h>

#include <memory>

namespace Gdiplus {
class Bitmap;
}

namespace kelvara::win32 {

// A PNG picture compiled into the program as an RCDATA resource.
class Win32Picture {
 public:
  explicit Win32Picture(const wchar_t* resourceName);
  ~Win32Picture();
  Win32Picture(const Win32Picture&) = delete;
  Win32Picture& operator=(const Win32Picture&) = delete;

  bool loaded() const { return bitmap_ != nullptr; }
  // Stretched to area with its transparency; nothing when the resource is missing.
  void draw(HDC dc, const RECT& area) const;

 private:
  std::unique_ptr<Gdiplus::Bitmap> bitmap_;
};

}  // namespace kelvara::win32
