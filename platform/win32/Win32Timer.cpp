/*
 * Turns WM_TIMER messages on a message-only window into calls of one handler. The constructor ties
 * the object to its window through GWLP_USERDATA, the window procedure finds it there and calls
 * fire(), and both setters go through restart() when the value changes.
 */
#include "platform/win32/Win32Timer.h"

#include "platform/win32/WindowClass.h"

#include <windows.h>

namespace kelvara::platform {

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr const wchar_t* kClassName = L"KelvaraTimerWindow";

LRESULT CALLBACK timerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kTimerId) {
    if (auto* timer = reinterpret_cast<Win32Timer*>(::GetWindowLongPtrW(window, GWLP_USERDATA)))
      timer->fire();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

Win32Timer::Win32Timer() {
  registerWindowClass(kClassName, timerWindowProc);
  const HWND window = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  if (window != nullptr) ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  window_ = window;
}

Win32Timer::~Win32Timer() {
  if (window_ != nullptr) ::DestroyWindow(static_cast<HWND>(window_));
}

void Win32Timer::setInterval(int milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  restart();
}

void Win32Timer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  restart();
}

// KillTimer leaves a WM_TIMER that is already queued, so one can still arrive after disabling; the
// check of enabled_ drops it.
void Win32Timer::fire() {
  // The handler may disable or delete the timer: it runs on a copy.
  if (!enabled_ || !handler_) return;
  auto handler = handler_;
  // No member may be touched after this call, since the handler may have deleted the timer.
  handler();
}

void Win32Timer::restart() {
  const HWND window = static_cast<HWND>(window_);
  if (window == nullptr) return;
  ::KillTimer(window, kTimerId);
  // An interval of zero or less leaves the timer stopped, though enabled() still returns true.
  if (enabled_ && interval_ > 0) ::SetTimer(window, kTimerId, static_cast<UINT>(interval_), nullptr);
}

}  // namespace kelvara::platform
