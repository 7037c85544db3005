/*
 * Shows a message as a modal MessageBoxW and calls the completion handler before open() returns,
 * so callers can't count on it running later.
 */
#include "ui/win32/Win32MessageDialogs.h"

#include "platform/win32/WideText.h"

namespace kelvara::win32 {

UINT Win32MessageDialogs::iconOf(ui::MessageKind kind) {
  switch (kind) {
    case ui::MessageKind::Warning:
      return MB_ICONWARNING;
    case ui::MessageKind::Error:
      return MB_ICONERROR;
    case ui::MessageKind::Information:
      break;
  }
  // Reached by Information and by any value outside the enumeration.
  return MB_ICONINFORMATION;
}

void Win32MessageDialogs::open(const std::string& text, const std::string& caption, ui::MessageKind kind,
                               std::function<void()> closed) {
  ::MessageBoxW(owner_, platform::toWide(text).c_str(), platform::toWide(caption).c_str(),
                MB_OK | MB_SETFOREGROUND | iconOf(kind));
  // An empty handler is allowed.
  if (closed) closed();
}

}  // namespace kelvara::win32
