/*
 * Ties a C++ object to a window handle and routes the window's messages to the virtual
 * handleMessage(). Windows of the program's own classes are bound during WM_NCCREATE; system
 * controls are created first and then subclassed. Both paths meet in dispatch(), which falls back
 * to the matching default procedure. The object and the handle may end in either order: the
 * destructor destroys the window, and WM_NCDESTROY makes the object forget it.
 */
#include "ui/win32/Win32Window.h"

#include "platform/win32/WindowClass.h"

#include <commctrl.h>

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kObjectProperty = L"Kelvara.Window";
constexpr UINT_PTR kSubclassId = 1;

}  // namespace

Win32Window::~Win32Window() {
  if (window_ != nullptr) {
    const HWND window = window_;
    // Detached first, so that messages sent during destruction don't reach an object whose derived
    // parts are already gone.
    detach();
    ::DestroyWindow(window);
  }
}

Win32Window* Win32Window::fromHandle(HWND window) {
  return window != nullptr ? static_cast<Win32Window*>(::GetPropW(window, kObjectProperty)) : nullptr;
}

void Win32Window::setBounds(const RECT& bounds) {
  if (window_ == nullptr) return;
  ::SetWindowPos(window_, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::setVisible(bool visible) {
  // SW_SHOWNA shows the window without activating it.
  if (window_ != nullptr) ::ShowWindow(window_, visible ? SW_SHOWNA : SW_HIDE);
}

bool Win32Window::visible() const {
  // IsWindowVisible also looks at the parents, so a control on a hidden page counts as not
  // visible.
  return window_ != nullptr && ::IsWindowVisible(window_);
}

void Win32Window::invalidate() {
  if (window_ != nullptr) ::InvalidateRect(window_, nullptr, FALSE);
}

void Win32Window::createOwn(const wchar_t* className, UINT classStyle, DWORD style, DWORD exStyle,
                            HWND parent, const wchar_t* title) {
  // `this` travels as the creation parameter to ownProcedure, which attaches it, so window_ is
  // already set when WM_CREATE arrives.
  platform::registerWindowClass(className, ownProcedure, classStyle, ::LoadCursorW(nullptr, IDC_ARROW));
  ::CreateWindowExW(exStyle, className, title, style, 0, 0, 0, 0, parent, nullptr,
                    ::GetModuleHandleW(nullptr), this);
}

void Win32Window::createSystem(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                               const wchar_t* text) {
  const HWND window = ::CreateWindowExW(exStyle, className, text, style, 0, 0, 0, 0, parent, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
  // window_ stays null, and setBounds(), setVisible() and invalidate() then do nothing.
  if (window == nullptr) return;
  // Set before the subclass is installed, because defaultProcedure() and detach() choose their
  // path by it.
  system_ = true;
  attach(window);
  ::SetWindowSubclass(window, systemProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// Answers WM_GETDLGCODE: claims Enter for the control, so that dialog handling doesn't take it.
// lParam is null when the query is not about a particular message.
LRESULT Win32Window::wantsEnter(LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  const bool enter = message != nullptr && (message->message == WM_KEYDOWN || message->message == WM_CHAR) &&
                     message->wParam == VK_RETURN;
  return enter ? DLGC_WANTMESSAGE : 0;
}

void Win32Window::raise(const std::function<void()>& handler) {
  if (!handler) return;
  // The handler may replace itself or destroy the object that holds it; the copy stays valid until
  // the call returns.
  auto copy = handler;
  copy();
}

bool Win32Window::handleMessage(UINT, WPARAM, LPARAM, LRESULT&) {
  return false;
}

LRESULT Win32Window::defaultProcedure(UINT message, WPARAM wParam, LPARAM lParam) {
  return system_ ? ::DefSubclassProc(window_, message, wParam, lParam)
                 : ::DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::ownProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* object = static_cast<Win32Window*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    object->attach(window);
  }
  Win32Window* object = fromHandle(window);
  // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, when no object is
  // attached yet.
  if (object == nullptr) return ::DefWindowProcW(window, message, wParam, lParam);
  return object->dispatch(message, wParam, lParam);
}

LRESULT CALLBACK Win32Window::systemProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR, DWORD_PTR data) {
  auto* object = reinterpret_cast<Win32Window*>(data);
  if (object == nullptr || object->window_ != window)
    return ::DefSubclassProc(window, message, wParam, lParam);
  return object->dispatch(message, wParam, lParam);
}

LRESULT Win32Window::dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    // The default handling has to come first, since it uses window_ and, for a system control, the
    // subclass, both of which detach() removes. handleMessage() doesn't see this message.
    const LRESULT result = defaultProcedure(message, wParam, lParam);
    detach();
    return result;
  }
  LRESULT result = 0;
  if (handleMessage(message, wParam, lParam, result)) return result;
  return defaultProcedure(message, wParam, lParam);
}

void Win32Window::attach(HWND window) {
  window_ = window;
  ::SetPropW(window, kObjectProperty, this);
}

void Win32Window::detach() {
  if (window_ == nullptr) return;
  // Needed only for system controls; a window with its own class has no subclass to remove.
  if (system_) ::RemoveWindowSubclass(window_, systemProcedure, kSubclassId);
  ::RemovePropW(window_, kObjectProperty);
  window_ = nullptr;
}

void Win32HookedWindow::create(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                               Handler handler) {
  // Stored before the window exists, so it is in place for the first message after subclassing.
  // Messages sent during creation itself don't reach it.
  handler_ = std::move(handler);
  createSystem(className, style, exStyle, parent, L"");
}

bool Win32HookedWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // Without a handler every message gets the default treatment.
  return handler_ && handler_(message, wParam, lParam, result);
}

}  // namespace kelvara::win32
