/*
 * Loads a picture from the program's resources once, at construction, and draws it scaled as often
 * as needed. The bytes go from the resource into a memory stream, GDI+ decodes that, and the
 * result is redrawn into a bitmap independent of the stream. Any failure on the way leaves bitmap_
 * empty, which draw() accepts. GDI+ must be started before an object is constructed and until it
 * is destroyed.
 */
#include "ui/win32/Win32Picture.h"

#include <objidl.h>

#include <gdiplus.h>

#include <cstring>

namespace kelvara::win32 {

namespace {

// GDI+ reads pictures from streams; this one owns a copy of the resource's bytes.
IStream* resourceStream(const wchar_t* name) {
  const HMODULE module = ::GetModuleHandleW(nullptr);
  const HRSRC resource = ::FindResourceW(module, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (resource == nullptr) return nullptr;
  const DWORD size = ::SizeofResource(module, resource);
  const HGLOBAL loaded = ::LoadResource(module, resource);
  const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
  if (bytes == nullptr || size == 0) return nullptr;
  // CreateStreamOnHGlobal needs a movable block, which resource memory is not.
  const HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy == nullptr) return nullptr;
  std::memcpy(::GlobalLock(copy), bytes, size);
  ::GlobalUnlock(copy);
  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last release; on failure it still
  // belongs to this function.
  if (FAILED(::CreateStreamOnHGlobal(copy, TRUE, &stream))) {
    ::GlobalFree(copy);
    return nullptr;
  }
  return stream;
}

}  // namespace

Win32Picture::Win32Picture(const wchar_t* resourceName) {
  IStream* stream = resourceStream(resourceName);
  if (stream == nullptr) return;
  // Copied out of the stream, which GDI+ would otherwise keep reading, in the premultiplied form
  // GDI+ draws fastest.
  Gdiplus::Bitmap decoded(stream);
  if (decoded.GetLastStatus() == Gdiplus::Ok) {
    auto copy = std::make_unique<Gdiplus::Bitmap>(
        static_cast<INT>(decoded.GetWidth()), static_cast<INT>(decoded.GetHeight()), PixelFormat32bppPARGB);
    Gdiplus::Graphics graphics(copy.get());
    graphics.DrawImage(&decoded, 0, 0, static_cast<INT>(decoded.GetWidth()),
                       static_cast<INT>(decoded.GetHeight()));
    // Kept only if the drawing worked, so loaded() never reports a half-made picture.
    if (copy->GetLastStatus() == Gdiplus::Ok) bitmap_ = std::move(copy);
  }
  stream->Release();
}

// Defined here because the header only declares Gdiplus::Bitmap, and unique_ptr needs the full
// type to delete it.
Win32Picture::~Win32Picture() = default;

void Win32Picture::draw(HDC dc, const RECT& area) const {
  if (!bitmap_) return;
  Gdiplus::Graphics graphics(dc);
  graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  graphics.DrawImage(bitmap_.get(),
                     Gdiplus::Rect(area.left, area.top, area.right - area.left, area.bottom - area.top));
}

}  // namespace kelvara::win32
