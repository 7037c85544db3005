/*
 * Drains the thread's message queue without waiting. Messages other than a quit go to dispatch,
 * which tries dialog navigation before normal translation.
 */
#include "platform/win32/Win32MessagePump.h"

namespace kelvara::platform {

void Win32MessagePump::dispatch(MSG& message) {
  const HWND root = message.hwnd != nullptr ? ::GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  // What IsDialogMessageW accepts it has already dispatched; going on would deliver it twice.
  if (root != nullptr && (::GetWindowLongPtrW(root, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0 &&
      ::IsDialogMessageW(root, &message))
    return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void Win32MessagePump::processPendingMessages() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    dispatch(message);
  }
}

}  // namespace kelvara::platform
