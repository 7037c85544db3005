/*
 * Puts icons into the notification area and runs the hidden windows that receive their messages.
 * Icon calls first turn the portable data into a Windows record, whose cbSize is taken from the
 * data as given; recordSize works out which size the running shell understands. A utility window
 * keeps a heap copy of its handler until WM_NCDESTROY, and the window procedure passes messages to
 * it. The first such window is remembered to take the foreground while no main window is set.
 */
#include "platform/win32/Win32NotifyArea.h"

#include "platform/win32/SizedIcon.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32MessagePump.h"
#include "platform/win32/Win32Timer.h"
#include "platform/win32/WindowClass.h"

#include <algorithm>
#include <cwchar>

namespace kelvara::platform {

namespace {

constexpr const wchar_t* kUtilityClassName = L"KelvaraUtilityWindow";

// N is the buffer's length in UTF-16 units, deduced from the array. With N = 4, a text of five
// units is cut to three and the terminator takes the fourth place; if the third is a leading
// surrogate, only two stay.
template <std::size_t N>
void copyText(wchar_t (&target)[N], const std::string& utf8) {
  const std::wstring wide = toWide(utf8);
  std::size_t length = std::min(wide.size(), N - 1);
  // Never keep the first half of a surrogate pair.
  if (length > 0 && length < wide.size() && wide[length - 1] >= 0xD800 && wide[length - 1] <= 0xDBFF)
    --length;
  std::wmemcpy(target, wide.data(), length);
  target[length] = L'\0';
}

LRESULT CALLBACK utilityWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Carries the pointer given to CreateWindowExW. Messages that come earlier find no handler and
  // get the default treatment.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  auto* handler = reinterpret_cast<MessageHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // The last message a window gets, so the handler lives as long as its window. The slot is
  // cleared first, leaving no pointer to a deleted handler.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete handler;
    return 0;
  }
  if (handler == nullptr || !*handler) return ::DefWindowProcW(window, message, wParam, lParam);
  // Every message goes to the handler, which sets the result.
  WindowMessage forwarded{message, wParam, lParam, 0};
  (*handler)(forwarded);
  return forwarded.result;
}

unsigned long windowsMajorVersion() {
  // GetVersionEx reports what the manifest allows; RtlGetVersion what the system is.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll")) {
    if (const auto address = ::GetProcAddress(ntdll, "RtlGetVersion")) {
      const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(address));
      if (rtlGetVersion(&info) == 0) return info.dwMajorVersion;
    }
  }
  // Reached when RtlGetVersion is absent or fails; 5 makes recordSizeFor choose the smaller
  // record.
  return 5;
}

bool notify(DWORD command, const NotifyIconData& data) {
  NOTIFYICONDATAW record = Win32NotifyArea::record(data);
  return ::Shell_NotifyIconW(command, &record) != FALSE;
}

}  // namespace

NOTIFYICONDATAW Win32NotifyArea::record(const NotifyIconData& data) {
  NOTIFYICONDATAW record{};
  record.cbSize = data.size;
  record.hWnd = reinterpret_cast<HWND>(data.window);
  record.uID = data.id;
  record.uFlags = data.flags;
  record.uCallbackMessage = data.callbackMessage;
  record.hIcon = reinterpret_cast<HICON>(data.icon);
  copyText(record.szTip, data.tip);
  copyText(record.szInfo, data.info);
  copyText(record.szInfoTitle, data.infoTitle);
  record.uTimeout = data.timeout;  // shares its place with uVersion
  record.dwInfoFlags = data.infoFlags;
  return record;
}

// The sizes the shell knows the record by; the 32-bit build, which no machine here runs, is held
// to them when it compiles.
#ifdef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == 976 && NOTIFYICONDATAW_V3_SIZE == 968);
#else
static_assert(sizeof(NOTIFYICONDATAW) == 956 && NOTIFYICONDATAW_V3_SIZE == 952);
#endif

// From major version 6 on the full record is used, below it the V3 one, which lacks the balloon
// icon handle at the end: 976 against 968 bytes in a 64-bit build.
std::uint32_t Win32NotifyArea::recordSizeFor(unsigned long majorVersion) {
  return majorVersion >= 6 ? static_cast<std::uint32_t>(sizeof(NOTIFYICONDATAW))
                           : static_cast<std::uint32_t>(NOTIFYICONDATAW_V3_SIZE);
}

bool Win32NotifyArea::addIcon(const NotifyIconData& data) {
  return notify(NIM_ADD, data);
}

bool Win32NotifyArea::modifyIcon(const NotifyIconData& data) {
  return notify(NIM_MODIFY, data);
}

bool Win32NotifyArea::deleteIcon(const NotifyIconData& data) {
  return notify(NIM_DELETE, data);
}

std::uint32_t Win32NotifyArea::recordSize() const {
  static const std::uint32_t size = recordSizeFor(windowsMajorVersion());
  return size;
}

// Messages sent during creation, WM_CREATE among them, already reach the handler, before the
// caller knows the window's handle. Gives 0 when the class or the window cannot be made.
WindowHandle Win32NotifyArea::allocateUtilityWindow(MessageHandler handler) {
  if (!registerWindowClass(kUtilityClassName, utilityWindowProc)) return 0;
  auto* owned = new MessageHandler(std::move(handler));
  // Never shown: no WS_VISIBLE, and a tool window keeps it off the task bar.
  const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, kUtilityClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, ::GetModuleHandleW(nullptr), owned);
  if (window == nullptr) {
    delete owned;
    return 0;
  }
  const auto handle = reinterpret_cast<WindowHandle>(window);
  if (firstUtilityWindow_ == 0) firstUtilityWindow_ = handle;
  return handle;
}

// Has to run on the thread that created the window, as DestroyWindow refuses others. WM_NCDESTROY
// arrives before that call returns, so the handler is gone by then.
void Win32NotifyArea::releaseUtilityWindow(WindowHandle window) {
  if (window == 0) return;
  // No other window moves up: with A and B allocated and A released, the field stays 0 until a
  // further window is allocated.
  if (window == firstUtilityWindow_) firstUtilityWindow_ = 0;
  ::DestroyWindow(reinterpret_cast<HWND>(window));
}

std::uint32_t Win32NotifyArea::shellRestartMessage() const {
  // The number is assigned at run time, and the same text gives the same number in the shell, so
  // its broadcast can be matched.
  static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

IconHandle Win32NotifyArea::loadIcon(const std::string& resourceName) {
  // At the notification area's size: the shell would scale a large icon down, blurred.
  HICON icon = loadSizedIcon(::GetModuleHandleW(nullptr), toWide(resourceName).c_str(), IconSize::Small);
  if (icon == nullptr) icon = loadSizedIcon(nullptr, IDI_APPLICATION, IconSize::Small);
  return reinterpret_cast<IconHandle>(icon);
}

ScreenPoint Win32NotifyArea::cursorPos() const {
  POINT point{};
  ::GetCursorPos(&point);
  return {point.x, point.y};
}

// A negative result means the key is down; the lowest bit is the toggle state. It reflects the
// messages the thread has taken so far, not the keyboard at this instant.
std::int16_t Win32NotifyArea::keyState(int virtualKey) const {
  return static_cast<std::int16_t>(::GetKeyState(virtualKey));
}

void Win32NotifyArea::bringMainWindowToFront() {
  // Without it, a popup menu of the icon does not close when the user clicks elsewhere.
  const WindowHandle window = mainWindow_ != 0 ? mainWindow_ : firstUtilityWindow_;
  if (window != 0) ::SetForegroundWindow(reinterpret_cast<HWND>(window));
}

// Window procedures run inside this call, so a handler that calls it can be entered again before
// it returns.
void Win32NotifyArea::processPendingMessages() {
  Win32MessagePump().processPendingMessages();
}

std::unique_ptr<platform::Timer> Win32NotifyArea::createTimer() {
  return std::make_unique<Win32Timer>();
}

}  // namespace kelvara::platform
