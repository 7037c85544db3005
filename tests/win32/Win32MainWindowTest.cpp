/*
 * Drives the program's real main window on a live display and checks its layout, events, focus,
 * pop-up, dialogs and countdown from outside. Helpers come in two families: one sends messages
 * straight to the focused or hit window, the other queues real input and then handles it through
 * settle(), without which queued input has no effect. Win32MainWindowUi builds a fresh window for
 * a test and destroys it afterwards; Win32MainWindowForm puts the form on top, with recording
 * services. Expected positions are in units of 1/96 inch, so outside expectLayout they hold at 96
 * DPI alone.
 */
#include "platform/win32/WideText.h"
#include "platform/win32/Win32NotifyArea.h"
#include "tests/support/PlatformFixture.h"
#include "tests/win32/IconSize.h"
#include "tests/win32/Win32MessageBoxAnswerer.h"
#include "ui/MainWindowTexts.h"
#include "ui/TForm_Main.h"
#include "ui/win32/Win32Canvas.h"
#include "ui/win32/Win32MainWindow.h"

#include <windows.h>

#include <commctrl.h>
#include <objidl.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvara::test {
namespace {

using platform::toUtf8;
using platform::toWide;
using win32::Win32MainWindow;
namespace texts = ui::texts;

struct Bounds {
  int x;
  int y;
  int width;
  int height;
  // Compares the four numbers exactly; a control that is one pixel off fails its test.
  bool operator==(const Bounds&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and prints readable numbers when a
// comparison fails, where it would otherwise dump the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Bounds& b) {
  return out << "(" << b.x << ", " << b.y << ") " << b.width << " x " << b.height;
}

// The right and bottom edges of a RECT lie just outside it, so the differences are the size: edges
// 42, 50, 372 and 100 give (42, 50) 330 x 50.
Bounds boundsOf(const RECT& r) {
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// A control's place in the client area of `window`.
Bounds boundsIn(HWND window, HWND control) {
  // GetWindowRect answers in screen coordinates. The mapping with a count of 2 takes the RECT as
  // its two corner points and shifts both, so the size stays and the place becomes relative to the
  // client area.
  RECT r{};
  ::GetWindowRect(control, &r);
  ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
  return boundsOf(r);
}

// Measures the whole window with any frame it has, so comparing the result with the client size
// shows whether there is a border.
Bounds screenBounds(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return boundsOf(r);
}

// The messages waiting, handled as the program's loop handles them; the quit message that a
// destroyed main window posts is dropped.
void pump() {
  MSG message{};
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PeekMessageW returns nonzero for WM_QUIT too, unlike GetMessageW, so the loop goes on to the
    // messages behind it.
    if (message.message == WM_QUIT) continue;
    platform::Win32MessagePump::dispatch(message);
  }
}

// Also what Wine's display driver reports a moment later, such as a window mapped or activated.
void settle() {
  // Each round handles what is there and then waits up to 5 ms for more, returning early when
  // something arrives. An idle queue therefore costs about 20 ms a call, and the last pump takes
  // what the fourth wait saw.
  for (int i = 0; i < 4; ++i) {
    pump();
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  pump();
}

std::wstring windowText(HWND window) {
  // Zeroed, so a failed read gives an empty string; a text longer than 255 characters comes back
  // cut.
  wchar_t text[256]{};
  ::GetWindowTextW(window, text, 256);
  return text;
}

// IsChild is false for a window and itself, hence the separate comparison. No window at all counts
// as outside, so a lost focus passes a check that it has left a page.
bool inside(HWND ancestor, HWND window) {
  return window != nullptr && (window == ancestor || ::IsChild(ancestor, window));
}

// --- The keyboard: messages as TranslateMessage and DispatchMessage deliver them to the focus.

LPARAM keyData(WPARAM key, bool wasDown, bool up) {
  const UINT scan = ::MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC);
  // The low word is the repeat count, the next byte the scan code, bit 30 tells that the key was
  // down before and bit 31 that it is being released. With Enter's usual scan code 0x1C, a first
  // press is 0x001C0001 and the release 0xC01C0001.
  std::uint32_t data = 1u | (scan << 16);
  if (wasDown) data |= 1u << 30;
  if (up) data |= 1u << 31;
  return static_cast<LPARAM>(data);
}

// EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
// value; the test goes on after the failure is noted.
HWND focus() {
  const HWND window = ::GetFocus();
  EXPECT_NE(window, nullptr) << "no window has the keyboard focus";
  return window;
}

// A sent message runs the window procedure before the call returns, and does not pass through
// pump() or its dispatch. What the program does in the message loop has to be tested with
// typeWithTheKeyboard instead.
void keyDown(WPARAM key, bool repeat = false) {
  ::SendMessageW(focus(), WM_KEYDOWN, key, keyData(key, repeat, false));
}

void keyUp(WPARAM key) {
  ::SendMessageW(focus(), WM_KEYUP, key, keyData(key, true, true));
}

// The focus is asked for again with each of the three messages, so when the press moves it, the
// character and the release go to the new window, as they would from a real keyboard.
void strike(WPARAM key, wchar_t character) {
  keyDown(key);
  ::SendMessageW(focus(), WM_CHAR, character, keyData(key, false, false));
  keyUp(key);
}

void type(std::wstring_view text) {
  // VkKeyScanW puts the virtual key in the low byte and the shift state in the high byte, which is
  // dropped: '+' arrives without a Shift press, and the character message alone says which sign
  // was meant.
  for (const wchar_t character : text)
    strike(LOBYTE(::VkKeyScanW(character)), character);
}

void pressEnter() {
  strike(VK_RETURN, L'\r');
}

// Sent messages do not change the key state that the system keeps, so the control character 0x16,
// which Ctrl+V produces, is what tells an edit control to paste.
void pasteWithCtrlV() {
  keyDown(VK_CONTROL);
  strike('V', 0x16);
  keyUp(VK_CONTROL);
}

void putOnClipboard(HWND owner, const std::wstring& text) {
  // A fatal assertion leaves just this helper; the calling test goes on with the old clipboard and
  // fails at its own check.
  ASSERT_TRUE(::OpenClipboard(owner));
  ::EmptyClipboard();
  // CF_UNICODETEXT must end with a null character, hence the one more than the text's length.
  const std::size_t size = (text.size() + 1) * sizeof(wchar_t);
  // The clipboard takes movable memory. Once SetClipboardData has accepted the block it belongs to
  // the system, so it must not be freed here.
  const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(::GlobalLock(memory), text.c_str(), size);
  ::GlobalUnlock(memory);
  ::SetClipboardData(CF_UNICODETEXT, memory);
  ::CloseClipboard();
}

// --- The mouse: a press goes to the window the system finds at the point, as a real one does.

POINT centreOnScreen(HWND window) {
  RECT r{};
  ::GetWindowRect(window, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The point is a copy, so the conversion does not reach the caller. Each coordinate is packed into
// 16 bits, and a negative one keeps its sign for a receiver that reads it as signed: -10 travels
// as 0xFFF6.
LPARAM clientPoint(HWND window, POINT screen) {
  ::ScreenToClient(window, &screen);
  return MAKELPARAM(screen.x, screen.y);
}

// The window under a screen point, which gets the press there.
HWND hitAt(POINT screen) {
  // WindowFromPoint passes over hidden and disabled windows, so a press on a disabled button lands
  // on what is beneath it. Tests of disabled buttons send their messages to the button directly
  // for that reason.
  return ::WindowFromPoint(screen);
}

void pressAt(POINT screen) {
  // The target may be a child of the window that the test has in mind, or one that covers it; the
  // coordinates are made relative to whichever gets the press.
  const HWND target = hitAt(screen);
  ::SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, clientPoint(target, screen));
  pump();
}

// The release goes where the press captured the mouse.
void releaseAt(POINT screen) {
  // Without a capture the release goes by position, like the press. With one, the capturing window
  // hears of a release outside itself, which is how a button can give up its click.
  const HWND target = ::GetCapture() != nullptr ? ::GetCapture() : hitAt(screen);
  ::SendMessageW(target, WM_LBUTTONUP, 0, clientPoint(target, screen));
  pump();
}

void clickAt(POINT screen) {
  pressAt(screen);
  releaseAt(screen);
}

void click(HWND window) {
  clickAt(centreOnScreen(window));
}

// --- Real input, through the system's input queue: hit-testing, capture, activation, the making
// of characters and double-clicks are the system's.

struct MouseStep {
  DWORD button;  // MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_RIGHTUP, ... or 0 for a move
  POINT at;
};

void useTheMouse(std::initializer_list<MouseStep> steps) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  // The steps are collected and sent in one call, because the system lets no other input in
  // between the events of a single SendInput.
  std::vector<INPUT> inputs;
  for (const MouseStep& step : steps) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute positions run from 0 to 65535 across the primary screen, so the last pixel must map
    // to 65535; hence the width less one. On a screen 1024 wide, x 512 becomes 32800 and x 1023
    // becomes 65535.
    input.mi.dx = ::MulDiv(step.at.x, 65535, width - 1);
    input.mi.dy = ::MulDiv(step.at.y, 65535, height - 1);
    // The move goes with each button event too, so that the button acts at the step's own point.
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | step.button;
    inputs.push_back(input);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  settle();
}

// Quick: the release is in the queue before the program sees the press, as when it is busy.
void clickWithTheMouse(HWND window, bool quick = false) {
  const POINT centre = centreOnScreen(window);
  if (quick) {
    useTheMouse({{0, centre}, {MOUSEEVENTF_LEFTDOWN, centre}, {MOUSEEVENTF_LEFTUP, centre}});
    return;
  }
  // Two batches: the first call settles before the release is sent, so whatever the press causes,
  // such as a pop-up closing, has happened by then.
  useTheMouse({{0, centre}, {MOUSEEVENTF_LEFTDOWN, centre}});
  useTheMouse({{MOUSEEVENTF_LEFTUP, centre}});
}

// The system makes a double-click of two clicks only for a window class that asks for it.
void doubleClickWithTheMouse(HWND window) {
  const POINT centre = centreOnScreen(window);
  // One batch keeps both presses at the same point and close together, well within the system's
  // double-click time.
  useTheMouse({{0, centre},
               {MOUSEEVENTF_LEFTDOWN, centre},
               {MOUSEEVENTF_LEFTUP, centre},
               {MOUSEEVENTF_LEFTDOWN, centre},
               {MOUSEEVENTF_LEFTUP, centre}});
}

void typeWithTheKeyboard(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (const WORD key : keys) {
    // A key is released before the next one goes down, so this helper cannot make combinations
    // such as Shift+Tab. No character is given either: it comes from the translation in the
    // message loop.
    for (const DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      input.ki.dwFlags = flags;
      inputs.push_back(input);
    }
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  settle();
}

// --- Pictures of the screen, for a person to look at; they go to the folder "screenshots" in the
// folder the tests run in.

bool pngEncoder(CLSID& encoder) {
  UINT count = 0;
  UINT size = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) return false;
  // The size is in bytes and larger than count times the struct, since the names and MIME types
  // that the entries point to lie behind them in the same buffer.
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring_view(codecs[i].MimeType) != L"image/png") continue;
    encoder = codecs[i].Clsid;
    return true;
  }
  return false;
}

void saveScreenshot(RECT area, const std::wstring& name) {
  settle();
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  // The old bitmap goes back into the DC before GDI+ reads the new one, as GDI+ requires a bitmap
  // that is not selected into any DC.
  const HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  ::SelectObject(memory, previous);
  CLSID encoder{};
  // Without a PNG encoder no file is written and the test goes on: pictures do not decide a
  // result.
  if (pngEncoder(encoder)) {
    ::CreateDirectoryW(L"screenshots", nullptr);
    Gdiplus::Bitmap picture(bitmap, nullptr);
    picture.Save((L"screenshots\\" + name + L".png").c_str(), &encoder, nullptr);
  }
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
}

// --- Painting.

// A callback of the system's calling convention, which a lambda does not have on 32-bit Windows.
BOOL CALLBACK collectNotWhollyInvalid(HWND child, LPARAM data) {
  RECT client{};
  ::GetClientRect(child, &client);
  // TRUE continues the enumeration. Hidden windows and those with an empty client area have
  // nothing to paint, so they do not count as found.
  if (!::IsWindowVisible(child) || ::IsRectEmpty(&client)) return TRUE;
  const HRGN whole = ::CreateRectRgnIndirect(&client);
  // GetUpdateRgn fills a region that must exist already, hence the empty one. If nothing waits to
  // be painted it stays empty, differs from the client area, and the child is reported.
  const HRGN waiting = ::CreateRectRgn(0, 0, 0, 0);
  if (::GetUpdateRgn(child, waiting, FALSE) == ERROR || !::EqualRgn(whole, waiting))
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
  ::DeleteObject(waiting);
  ::DeleteObject(whole);
  return TRUE;
}

// The shown windows inside `window` that will not paint the whole of themselves again.
std::vector<HWND> notWhollyInvalid(HWND window) {
  // EnumChildWindows descends into children of children as well. Call this before messages are
  // handled: painting clears the update regions, and the windows would then be listed wrongly.
  std::vector<HWND> found;
  ::EnumChildWindows(window, collectNotWhollyInvalid, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The pixels of a window as the screen shows them, row by row.
std::vector<std::uint32_t> pixelsOf(HWND window) {
  settle();
  RECT area{};
  ::GetWindowRect(window, &area);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  BITMAPINFO info{};
  // The negative height puts the top row first in memory. At 32 bits a pixel the rows need no
  // padding, so the picture is exactly width times height consecutive values.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
  ::GdiFlush();
  // GDI collects its calls, so the flush before this makes sure that the copy has reached the
  // memory. The values must be copied out now, because that memory belongs to the bitmap and goes
  // with it.
  std::vector<std::uint32_t> pixels(static_cast<const std::uint32_t*>(bits),
                                    static_cast<const std::uint32_t*>(bits) + width * height);
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return pixels;
}

// --- The window's controls.

HWND handleOf(ui::TextControl& control) {
  // A control that is not a Win32Window makes the cast throw std::bad_cast, which GoogleTest
  // reports as a failure of the test.
  return dynamic_cast<win32::Win32Window&>(control).handle();
}

// Travels through the LPARAM of the enumeration: the text goes in, the handle comes out. The text
// is held by reference and must outlive the search; a null handle afterwards means no match.
struct LabelSearch {
  const std::string& text;
  HWND found = nullptr;
};

// A callback of the system's calling convention, which a lambda does not have on 32-bit Windows.
BOOL CALLBACK matchLabel(HWND child, LPARAM data) {
  auto& search = *reinterpret_cast<LabelSearch*>(data);
  auto* label = dynamic_cast<win32::Win32Label*>(win32::Win32Window::fromHandle(child));
  // Children that yield no Win32Label are passed over. FALSE further down ends the enumeration at
  // the first match, so a text shown by two labels finds just one of them.
  if (label == nullptr || label->text() != search.text) return TRUE;
  search.found = child;
  return FALSE;
}

// The label, anywhere in the window, that shows this text.
HWND labelWithText(HWND window, const std::string& text) {
  LabelSearch search{text};
  ::EnumChildWindows(window, matchLabel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What an edit field raised, in order; key-ups apart.
struct EditLog {
  // Key-ups go to a list of their own, since typing raises them all the time; the changes and
  // exits can then be compared exactly with a short expected list.
  explicit EditLog(ui::EditControl& edit) {
    edit.setOnChange([this] { events.push_back("change"); });
    edit.setOnExit([this] { events.push_back("exit"); });
    edit.setOnKeyUp([this](int key) { keys.push_back(key); });
  }
  void clear() {
    events.clear();
    keys.clear();
  }
  std::vector<std::string> events;
  std::vector<int> keys;
};

// The real window on Wine's display, shown on top as the program shows it.
class Win32MainWindowUi : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<Win32MainWindow>();
    window->showWindow();
    settle();
    // A fatal failure here makes GoogleTest skip the test body. Keyboard focus and real input
    // depend on the window being in the foreground, so the tests would prove nothing without it.
    ASSERT_EQ(::GetForegroundWindow(), main());
  }
  void TearDown() override {
    // Destroying the window posts a quit message; settling afterwards removes it, so that it does
    // not wait in the thread's queue for the next test.
    window.reset();
    settle();
  }

  HWND main() const { return window->handle(); }
  // The native edit control inside the field. It is this one that takes the keyboard focus and the
  // edit messages, not the field's own window, which handle() gives.
  HWND editCode() const { return window->Edit_code().editHandle(); }
  HWND handle(ui::TextControl& control) const { return handleOf(control); }
  HWND popup() const { return window->Popup_menu().handle(); }
  // IsWindowVisible also asks the parents, so a page counts as shown only while the main window is
  // visible.
  bool pageShown(int index) const { return ::IsWindowVisible(window->page(index).handle()) != FALSE; }

  // Every control where the layout puts it, in units of 1/96 inch.
  void expectLayout(int dpi) {
    const auto px = [dpi](int units) { return ::MulDiv(units, dpi, 96); };
    // The edges are scaled and the size taken from them, so that neighbours still meet after
    // rounding. At 120 DPI, x 50 and width 314 give edges 63 and 455, thus width 392; scaling the
    // width by itself would give 393 and end one pixel too far.
    const auto scaled = [px](Bounds b) {
      return Bounds{px(b.x), px(b.y), px(b.x + b.width) - px(b.x), px(b.y + b.height) - px(b.y)};
    };
    RECT client{};
    ::GetClientRect(main(), &client);
    EXPECT_EQ(boundsOf(client), scaled({0, 0, 414, 682}));
    struct Case {
      const char* name;
      HWND control;
      Bounds bounds;
    };
    const auto label = [this](const char* text) { return labelWithText(main(), text); };
    // The parts fill the window: pages start under the 50 units of the title and end at 50 + 596 =
    // 646, where the tab bar begins, and 646 + 36 = 682 is the full height. Hidden pages can be
    // measured too, because hidden windows keep their place.
    for (const Case& c : std::initializer_list<Case>{
             {"Image_logo", window->Image_logo().handle(), {0, 0, 50, 50}},
             {"Text_title", window->Text_title().handle(), {50, 0, 314, 50}},
             {"page 1", window->page(0).handle(), {0, 50, 414, 596}},
             {"page 2", window->page(1).handle(), {0, 50, 414, 596}},
             {"page 3", window->page(2).handle(), {0, 50, 414, 596}},
             {"TabControl1", window->TabControl1().handle(), {0, 646, 414, 36}},
             {"List1_1", label(texts::List1_1), {42, 50, 330, 50}},
             {"Text_time", window->Text_time().handle(), {42, 108, 330, 200}},
             {"Edit_code", window->Edit_code().handle(), {42, 316, 330, 44}},
             {"Button_begin", handle(window->Button_begin()), {42, 368, 330, 44}},
             {"Text_attention", label(texts::Text_attention), {18, 596, 378, 50}},
             {"Edit_code_set", window->Edit_code_set().handle(), {42, 62, 330, 44}},
             {"List2_2", label(texts::List2_2), {42, 114, 330, 40}},
             {"Edit_time", window->Edit_time().handle(), {42, 162, 330, 150}},
             {"List2_4", label(texts::List2_4), {42, 320, 330, 40}},
             {"Edit_code_new1", handle(window->Edit_code_new1()), {42, 368, 330, 44}},
             {"Edit_code_new2", handle(window->Edit_code_new2()), {42, 420, 330, 44}},
             {"Button_save", handle(window->Button_save()), {42, 472, 330, 44}},
             {"Memo1", handle(window->Memo1()), {42, 62, 330, 524}},
             {"Button_moresoft", handle(window->Button_moresoft()), {42, 594, 330, 44}},
         }) {
      // A label whose text is not found gives a null handle; measuring that would only produce a
      // misleading difference in the numbers.
      ASSERT_NE(c.control, nullptr) << c.name;
      EXPECT_EQ(boundsIn(main(), c.control), scaled(c.bounds)) << c.name << " at " << dpi << " DPI";
    }

    // A field's button sits at its right end, and the typing area stops before it.
    struct Embedded {
      const char* name;
      ui::EditControl& field;
      ui::ButtonControl& button;
      int height;
    };
    for (const Embedded& e : {Embedded{"Edit_code", window->Edit_code(), window->Edit_code_Button(), 32},
                              Embedded{"Edit_time", window->Edit_time(), window->Edit_time_Button(), 40}}) {
      const Bounds field = boundsIn(main(), handle(e.field));
      const Bounds button = boundsIn(main(), handle(e.button));
      // Six units stay free at the right. Vertically the button is centred: in Edit_code (44 - 32)
      // / 2 = 6 units from the top, in Edit_time (150 - 40) / 2 = 55.
      EXPECT_EQ(button.x + button.width, field.x + field.width - px(6)) << e.name << " at " << dpi << " DPI";
      EXPECT_EQ(button.height, px(e.height)) << e.name << " at " << dpi << " DPI";
      EXPECT_EQ(button.y - field.y, (field.height - button.height) / 2) << e.name << " at " << dpi << " DPI";
      EXPECT_GE(button.width, button.height) << e.name << " at " << dpi << " DPI";
      // Reads the button's own style bit, since IsWindowVisible would be false for Edit_time's
      // button while its page is hidden.
      EXPECT_NE(::GetWindowLongPtrW(handle(e.button), GWL_STYLE) & WS_VISIBLE, 0) << e.name;
    }
    const Bounds typing = boundsIn(main(), editCode());
    EXPECT_LE(typing.x + typing.width, boundsIn(main(), handle(window->Edit_code_Button())).x);
    // A lower bound as well, because a typing area shrunk to nothing would also stop before the
    // button.
    EXPECT_GT(typing.width, px(200));
  }

  std::unique_ptr<Win32MainWindow> window;
};

TEST_F(Win32MainWindowUi, TheWindowIsBorderlessOnTopAndOfItsSize) {
  ASSERT_EQ(window->theme().dpi(), 96) << "the sizes below are those of 96 DPI";
  RECT client{};
  ::GetClientRect(main(), &client);
  EXPECT_EQ(boundsOf(client), (Bounds{0, 0, 414, 682}));
  EXPECT_EQ(screenBounds(main()).width, 414) << "no frame around the client area";
  EXPECT_EQ(screenBounds(main()).height, 682);
  const auto style = static_cast<DWORD>(::GetWindowLongPtrW(main(), GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(main(), GWL_EXSTYLE));
  // WS_CAPTION includes the bit of WS_BORDER, so zero here rules out a thin border along with the
  // title bar.
  EXPECT_EQ(style & WS_CAPTION, 0u);
  EXPECT_EQ(style & WS_THICKFRAME, 0u);
  EXPECT_NE(exStyle & WS_EX_TOPMOST, 0u);
  EXPECT_TRUE(::IsWindowVisible(main()));
  EXPECT_EQ(windowText(main()), L"Kelvara");
}

TEST_F(Win32MainWindowUi, EveryControlIsWhereTheLayoutPutsIt) {
  ASSERT_EQ(window->theme().dpi(), 96);
  expectLayout(96);
}

TEST_F(Win32MainWindowUi, TheLayoutGrowsWithTheMonitorsDpi) {
  constexpr UINT kDpiChanged = 0x02E0;
  // One and a half times the 96 DPI size, as 144 / 96 = 1.5: 414 becomes 621 and 682 becomes 1023.
  // The window has to take this rectangle exactly as suggested.
  RECT suggested{100, 0, 100 + 621, 1023};
  // Paints whatever is still waiting, so that the areas found invalid below come from the change
  // of DPI. For the same reason that check runs before the next settle, which would paint them.
  settle();
  ::SendMessageW(main(), kDpiChanged, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  // What the controls showed at the old scale is not kept anywhere.
  EXPECT_EQ(notWhollyInvalid(main()), std::vector<HWND>{});
  settle();
  EXPECT_EQ(window->theme().dpi(), 144);
  EXPECT_EQ(screenBounds(main()), boundsOf(suggested));
  expectLayout(144);
}

TEST_F(Win32MainWindowUi, TheWindowAndTheTrayShowTheProgramsIconAtTheirSizes) {
  platform::Win32NotifyArea area;
  struct Case {
    const char* what;
    HICON icon;
    int width;
    int height;
  };
  for (const Case& c : {Case{"the window's large icon",
                             reinterpret_cast<HICON>(::SendMessageW(main(), WM_GETICON, ICON_BIG, 0)),
                             ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)},
                        Case{"the window's small icon",
                             reinterpret_cast<HICON>(::SendMessageW(main(), WM_GETICON, ICON_SMALL, 0)),
                             ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)},
                        Case{"the tray's icon", reinterpret_cast<HICON>(area.loadIcon("MAINICON")),
                             ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)}}) {
    ASSERT_NE(c.icon, nullptr) << c.what;
    // With LR_SHARED the system hands out the same handle for the same resource and size, so equal
    // handles prove where the icon came from and which size was asked for. The size check below
    // then looks at the picture itself.
    EXPECT_EQ(c.icon, ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, c.width, c.height,
                                   LR_SHARED))
        << c.what << " is not the program's icon at that size";
    const SIZE size = iconSize(c.icon);
    EXPECT_EQ(size.cx, c.width) << c.what;
    EXPECT_EQ(size.cy, c.height) << c.what;
  }
}

// GDI draws the window's texts, GDI+ the arrow it turns upside down: both in the theme's face,
// which the tests' Wine prefix maps to a CJK font, not in the face a font that is not there gets.
// The tray icon's menu: its items in order, and the one chosen runs once the menu has closed.
TEST_F(Win32MainWindowUi, TheTrayMenuRunsTheChosenItem) {
  win32::Win32PopupMenu& menu = window->PopupMenu1();
  std::vector<std::string> chosen;
  menu.addItem(texts::MenuItem_ask, [&] { chosen.push_back("ask"); });
  menu.addItem("second", [&] { chosen.push_back("second"); });
  ASSERT_EQ(::GetMenuItemCount(menu.handle()), 2);
  wchar_t caption[64]{};
  ::GetMenuStringW(menu.handle(), 0, caption, 64, MF_BYPOSITION);
  EXPECT_EQ(toUtf8(caption), "申请更多时间");

  // The menu's loop holds this thread: another one picks the second item with the keyboard.
  std::thread chooser([] {
    // Waits for a visible window of the system's menu class, up to 500 rounds of 10 ms, about five
    // seconds. One that exists but is not yet shown counts as missing, because keys sent too early
    // could be lost.
    HWND open = nullptr;
    for (int i = 0; i < 500 && open == nullptr; ++i) {
      open = ::FindWindowW(L"#32768", nullptr);
      if (open == nullptr || !::IsWindowVisible(open)) {
        open = nullptr;
        ::Sleep(10);
      }
    }
    if (open == nullptr) return;
    // The first Down selects the first item, the second Down the second, and Enter chooses it.
    for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN})
      ::PostMessageW(open, WM_KEYDOWN, key, 0);
  });
  // Returns once the menu has closed. Joining the chooser before this call would block the very
  // thread that has to open the menu.
  menu.popup(100, 100);
  chooser.join();
  EXPECT_EQ(chosen, std::vector<std::string>{"second"});
}

TEST(Win32Canvas, GdiPlusFindsTheFaceThatGdiFinds) {
  win32::Win32Theme theme;
  const HDC dc = ::CreateCompatibleDC(nullptr);
  // GetTextFaceW names the face that GDI really selected, not the one that was requested, which is
  // what makes a silent substitution visible.
  const auto gdiFace = [dc](HFONT font) {
    const HGDIOBJ previous = ::SelectObject(dc, font);
    wchar_t face[LF_FACESIZE]{};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    ::SelectObject(dc, previous);
    return std::wstring(face);
  };
  // An empty name means that GDI+ could not make the font or tell its family; the check against
  // the empty string below catches that case.
  const auto gdiplusFamily = [dc](HFONT font) {
    const std::unique_ptr<Gdiplus::Font> drawn = win32::Win32Canvas::gdiplusFont(dc, font);
    Gdiplus::FontFamily family;
    wchar_t name[LF_FACESIZE]{};
    if (drawn->GetLastStatus() == Gdiplus::Ok && drawn->GetFamily(&family) == Gdiplus::Ok)
      family.GetFamilyName(name);
    return std::wstring(name);
  };
  LOGFONTW unknown{};
  // A negative height asks for the height of the characters rather than of the whole line cell.
  unknown.lfHeight = -16;
  std::wcscpy(unknown.lfFaceName, L"Kelvara no such face");
  const HFONT missing = ::CreateFontIndirectW(&unknown);
  const HFONT font = theme.font(16);
  // The precondition of the GDI+ check: if GDI itself fell back to the substitute face, a
  // difference between the two GDI+ families would say nothing.
  ASSERT_NE(gdiFace(font), gdiFace(missing)) << "GDI finds the theme's face";
  EXPECT_NE(gdiplusFamily(font), L"");
  EXPECT_NE(gdiplusFamily(font), gdiplusFamily(missing)) << "GDI+ did not find the theme's face";
  ::DeleteObject(missing);
  ::DeleteDC(dc);
}

TEST_F(Win32MainWindowUi, TheControlsShowTheirFixedTextsAndStartAsTheProgramNeedsThem) {
  struct Text {
    const char* name;
    ui::TextControl& control;
    const char* text;
  };
  for (const Text& t : std::initializer_list<Text>{
           {"Text_title", window->Text_title(), texts::Text_title},
           {"Text_time", window->Text_time(), texts::Text_time},
           {"Edit_code_Button", window->Edit_code_Button(), texts::Edit_code_Button},
           {"Button_begin", window->Button_begin(), texts::Button_begin},
           {"Edit_time", window->Edit_time(), texts::Edit_time},
           {"Edit_time_Button", window->Edit_time_Button(), texts::Edit_time_Button},
           {"Button_save", window->Button_save(), texts::Button_save},
           {"Button_moresoft", window->Button_moresoft(), texts::Button_moresoft},
       })
    EXPECT_EQ(t.control.text(), t.text) << t.name;
  for (int i = 0; i < ui::kBudgetItemCount; ++i) {
    auto& item = window->ListBox_menu(i);
    EXPECT_EQ(item.text(), texts::ListBox_menu[static_cast<std::size_t>(i)]);
    // Compares the text of the native window as well as the one the object returns, since the two
    // are read through different calls and could drift apart.
    EXPECT_EQ(windowText(handle(item)), toWide(texts::ListBox_menu[static_cast<std::size_t>(i)]))
        << "what a screen reader reads";
  }
  for (const char* text : {texts::List1_1, texts::Text_attention, texts::List2_2, texts::List2_4})
    EXPECT_NE(labelWithText(main(), text), nullptr) << text;

  struct Password {
    const char* name;
    win32::Win32Edit& field;
    const char* prompt;
    bool enabled;
  };
  for (const Password& p :
       {Password{"Edit_code", window->Edit_code(), texts::Edit_code_prompt, true},
        Password{"Edit_code_set", window->Edit_code_set(), texts::Edit_code_set_prompt, true},
        Password{"Edit_code_new1", dynamic_cast<win32::Win32Edit&>(window->Edit_code_new1()),
                 texts::Edit_code_new1_prompt, false},
        Password{"Edit_code_new2", dynamic_cast<win32::Win32Edit&>(window->Edit_code_new2()),
                 texts::Edit_code_new2_prompt, false}}) {
    const HWND edit = p.field.editHandle();
    wchar_t cue[64]{};
    ::SendMessageW(edit, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 64);
    EXPECT_EQ(toUtf8(cue), p.prompt) << p.name;
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(edit, GWL_STYLE));
    EXPECT_NE(style & ES_PASSWORD, 0u) << p.name;
    EXPECT_NE(style & ES_NUMBER, 0u) << p.name;
    EXPECT_EQ(::SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0), 0x25CF) << p.name;
    EXPECT_EQ(::SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 8) << p.name;
    EXPECT_EQ(p.field.text(), "") << p.name;
    EXPECT_EQ(p.field.enabled(), p.enabled) << p.name;
    // The native edit control must be disabled itself, not just marked so in the object, or it
    // would still accept typing.
    EXPECT_EQ(::IsWindowEnabled(edit) != FALSE, p.enabled) << p.name;
  }

  // The budget starts shown but locked, like the save button and both new-password fields; the
  // last test in the document shows the password opening them.
  EXPECT_EQ(window->Edit_time().text(), "120");
  EXPECT_FALSE(window->Edit_time().enabled());
  EXPECT_FALSE(::IsWindowEnabled(window->Edit_time().handle()));
  EXPECT_FALSE(window->Button_save().enabled());
  EXPECT_TRUE(window->Button_begin().enabled());
  EXPECT_EQ(window->TabControl1().activeTab(), 0);
  EXPECT_FALSE(window->Popup_menu().isOpen());
}

// The shared edit-field rules on a real password field, over every way its focus can go.
TEST_F(Win32MainWindowUi, APasswordFieldRaisesItsEventsByTheSharedRules) {
  EditLog log(window->Edit_code());
  const HWND begin = handle(window->Button_begin());
  Win32MessageBoxAnswerer boxes;
  const auto showBox = [this] {
    window->dialogs().showMessage("密码错了！", "错误", ui::MessageKind::Warning);
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> events;
  };
  // Enter raises a change even on an untouched field, and once however long it is held. Leaving
  // for another control raises an exit, preceded by a change if typed text has not been reported
  // yet. A message box or the pop-up takes the focus without raising either, and the pending
  // change waits for the real exit. A text set by the program is reported at once if it differs.
  for (const Case& c : std::initializer_list<Case>{
           {"Enter", [] { pressEnter(); }, {"change"}},
           {"Enter held down, repeating",
            [] {
              keyDown(VK_RETURN);
              keyDown(VK_RETURN, true);
              keyDown(VK_RETURN, true);
              keyUp(VK_RETURN);
            },
            {"change"}},
           {"typing alone", [] { type(L"12"); }, {}},
           {"typing, then the focus to another control",
            [&] {
              type(L"12");
              ::SetFocus(begin);
            },
            {"change", "exit"}},
           {"typing, then a click on the start button",
            [&] {
              type(L"12");
              click(begin);
            },
            {"change", "exit"}},
           {"the focus to another control untouched", [&] { ::SetFocus(begin); }, {"exit"}},
           {"typing, Enter, then the focus away",
            [&] {
              type(L"1");
              pressEnter();
              ::SetFocus(begin);
            },
            {"change", "exit"}},
           {"typing, then a message box",
            [&] {
              type(L"1");
              showBox();
            },
            {}},
           {"typing, a message box, then the focus away",
            [&] {
              type(L"1");
              showBox();
              ::SetFocus(begin);
            },
            {"change", "exit"}},
           {"typing, then the budget pop-up",
            [&] {
              type(L"1");
              window->Popup_menu().popup();
            },
            {}},
           {"the program sets a different text", [this] { window->Edit_code().setText("42"); }, {"change"}},
           {"the program sets the same text", [this] { window->Edit_code().setText(""); }, {}},
           {"the program sets a text, then the focus away",
            [&] {
              window->Edit_code().setText("42");
              ::SetFocus(begin);
            },
            {"change", "exit"}},
       }) {
    window->Popup_menu().close();
    // Emptying the field is itself a change when the previous case left text in it, so the log is
    // cleared only after this and after the focus has settled.
    window->Edit_code().setText("");
    ::SetForegroundWindow(main());
    ::SetFocus(editCode());
    settle();
    ASSERT_EQ(::GetFocus(), editCode()) << c.what;
    log.clear();
    c.act();
    settle();
    EXPECT_EQ(log.events, c.events) << c.what;
  }
  // Two cases show a box; this proves that both really opened, since their expected events would
  // also fit a box that never appeared.
  ASSERT_EQ(boxes.answered().size(), 2u);
  window->Popup_menu().close();
}

TEST_F(Win32MainWindowUi, FocusComesBackToTheFieldAfterAMessageBoxOrThePopup) {
  EditLog log(window->Edit_code());
  Win32MessageBoxAnswerer boxes;
  ::SetFocus(editCode());
  type(L"5");
  window->dialogs().showMessage("text", "caption", ui::MessageKind::Information);
  settle();
  EXPECT_EQ(::GetFocus(), editCode());
  window->Popup_menu().popup();
  settle();
  // Needed before closing: a pop-up that had never opened would leave the focus in place and the
  // checks below would pass for nothing.
  ASSERT_TRUE(window->Popup_menu().isOpen());
  window->Popup_menu().close();
  settle();
  EXPECT_EQ(::GetForegroundWindow(), main());
  EXPECT_EQ(::GetFocus(), editCode());
  EXPECT_EQ(log.events, std::vector<std::string>{});
  EXPECT_EQ(window->Edit_code().text(), "5");
}

TEST_F(Win32MainWindowUi, KeyUpPassesTheVirtualKey) {
  EditLog log(window->Edit_code());
  ::SetFocus(editCode());
  type(L"50");
  strike(VK_BACK, L'\b');
  pressEnter();
  // Digits have the same value as characters and as virtual keys, so '5' and '0' can be written as
  // characters here; 13 is the virtual key of Enter. The Backspace in between leaves "5" of the
  // typed "50".
  EXPECT_EQ(log.keys, (std::vector<int>{'5', '0', VK_BACK, 13}));
  EXPECT_EQ(window->Edit_code().text(), "5");
}

TEST_F(Win32MainWindowUi, PasswordFieldsKeepAtMostEightDigits) {
  struct Case {
    const char* what;
    std::wstring typed;
    std::wstring pasted;
    bool ctrlV;
    const char* kept;
  };
  // Other characters are dropped before the length is cut: "1a2b3c4d5e6f7g8h9" becomes 123456789
  // and then 12345678, while cutting to eight characters first would keep just 1234. What is
  // already in the field counts towards the limit, so after 123456 only 78 of the pasted 7890
  // fits.
  for (const Case& c : std::initializer_list<Case>{
           {"typed letters and signs", L"12ab34+-, 5", L"", false, "12345"},
           {"typed beyond the limit", L"0123456789", L"", false, "01234567"},
           {"pasted signs and letters", L"", L"+1,2a3", false, "123"},
           {"pasted with Ctrl+V", L"", L"+1,2a3", true, "123"},
           {"pasted beyond the limit", L"", L"0123456789", false, "01234567"},
           {"pasted letters between digits, beyond the limit", L"", L"1a2b3c4d5e6f7g8h9", false, "12345678"},
           {"pasted after typing, beyond the limit", L"123456", L"7890", false, "12345678"},
           {"pasted nothing but letters", L"12", L"abc", false, "12"},
       }) {
    window->Edit_code().setText("");
    ::SetFocus(editCode());
    type(c.typed);
    if (!c.pasted.empty()) {
      putOnClipboard(main(), c.pasted);
      // Both routes are tried because they enter differently: one as a key press with its control
      // character, the other as the paste message itself.
      if (c.ctrlV)
        pasteWithCtrlV();
      else
        ::SendMessageW(focus(), WM_PASTE, 0, 0);
    }
    settle();
    EXPECT_EQ(window->Edit_code().text(), c.kept) << c.what;
  }

  // Text that comes another way, such as from another program, is cut to digits too.
  ::SendMessageW(editCode(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"12ab345678901"));
  EXPECT_EQ(window->Edit_code().text(), "12345678");
}

TEST_F(Win32MainWindowUi, ButtonsClickOnAReleaseInsideWhenUsable) {
  std::map<std::string, int> clicks;
  const auto count = [&clicks](ui::ButtonControl& button, const char* name) {
    button.setOnClick([&clicks, name] { ++clicks[name]; });
  };
  count(window->Button_begin(), "begin");
  count(window->Button_save(), "save");
  count(window->Edit_time_Button(), "arrow");
  const HWND begin = handle(window->Button_begin());
  const HWND save = handle(window->Button_save());
  const HWND arrow = handle(window->Edit_time_Button());
  // Sends both messages to the button itself, in its own coordinates. Going by screen position
  // would miss a disabled button, and the release outside has to reach the button as it does while
  // the mouse is captured.
  const auto pressAndRelease = [](HWND button, POINT down, POINT up) {
    ::SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    ::SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
    pump();
  };
  const POINT in{20, 20};
  // Beyond the button's width of 330 pixels at 96 DPI, at the same height as the press.
  const POINT out{400, 20};
  struct Case {
    const char* what;
    std::function<void()> act;
    std::map<std::string, int> clicks;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a click", [&] { click(begin); }, {{"begin", 1}}},
           {"a press inside, the release outside", [&] { pressAndRelease(begin, in, out); }, {}},
           {"a press beside it, the release on it",
            [&] {
              const Bounds bounds = screenBounds(begin);
              // Ten pixels left of the button, so the press goes to another window and the later
              // release over the button must not count as its click.
              pressAt({bounds.x - 10, bounds.y + bounds.height / 2});
              releaseAt(centreOnScreen(begin));
            },
            {}},
           {"Space on the focused button",
            [&] {
              ::SetFocus(begin);
              strike(VK_SPACE, L' ');
            },
            {{"begin", 1}}},
           {"the disabled save button, pressed", [&] { pressAndRelease(save, in, in); }, {}},
           {"the arrow of the disabled budget field", [&] { pressAndRelease(arrow, in, in); }, {}},
           {"the arrow of the enabled budget field",
            [&] {
              // Enabling the field enables its arrow. The cases share one window, so those that
              // need a disabled control have to come before the ones that enable it.
              window->Edit_time().setEnabled(true);
              pressAndRelease(arrow, in, in);
            },
            {{"arrow", 1}}},
           {"the enabled save button",
            [&] {
              window->Button_save().setEnabled(true);
              pressAndRelease(save, in, in);
            },
            {{"save", 1}}},
       }) {
    clicks.clear();
    c.act();
    // The whole map is compared, so a click reported by a wrong button fails too; a button without
    // clicks has no entry at all.
    EXPECT_EQ(clicks, c.clicks) << c.what;
  }
}

TEST_F(Win32MainWindowUi, OnlyTheBigButtonsTakeTheFocus) {
  EditLog log(window->Edit_code());
  int clicks = 0;
  window->Edit_code_Button().setOnClick([&clicks] { ++clicks; });
  window->Button_begin().setOnClick([&clicks] { ++clicks; });
  ::SetFocus(editCode());
  click(handle(window->Edit_code_Button()));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(::GetFocus(), editCode()) << "the field's own button leaves the focus in the field";
  EXPECT_EQ(log.events, std::vector<std::string>{});

  // The start button takes the focus, so the field raises its exit; no change precedes it, because
  // nothing was typed.
  click(handle(window->Button_begin()));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(::GetFocus(), handle(window->Button_begin()));
  EXPECT_EQ(log.events, std::vector<std::string>{"exit"});
}

TEST_F(Win32MainWindowUi, ANewCountdownTextRepaintsItsTextAloneAsAWholeRepaintWould) {
  ui::TextControl& countdown = window->Text_time();
  const HWND label = handle(countdown);
  countdown.setText("119:59");
  // Paints the first text completely, so that the update area measured below comes from the second
  // text alone. There must be no settle after that one, since painting would clear the area.
  settle();
  countdown.setText("119:58");
  RECT client{};
  ::GetClientRect(label, &client);
  RECT dirty{};
  ASSERT_TRUE(::GetUpdateRect(label, &dirty, FALSE));
  EXPECT_TRUE(::EqualRect(&dirty, &client) == FALSE)
      << boundsOf(dirty) << " is the whole label: the picture behind the text is drawn again";
  EXPECT_FALSE(::GetUpdateRect(main(), nullptr, FALSE)) << "the window has nothing to repaint";

  // Taking the picture settles first and so paints the small area. The label is then repainted
  // whole and must look the same, which shows that nothing of the old digits was left behind.
  const std::vector<std::uint32_t> partly = pixelsOf(label);
  ::InvalidateRect(label, nullptr, FALSE);
  EXPECT_EQ(pixelsOf(label), partly) << "a whole repaint shows another picture";
}

TEST_F(Win32MainWindowUi, TheTitleReportsMouseDownAndTheLogoADoubleClick) {
  int downs = 0;
  int doubles = 0;
  window->Text_title().setOnMouseDown([&downs] { ++downs; });
  window->Text_title().setOnDblClick([&doubles] { ++doubles; });
  window->Image_logo().setOnMouseDown([&downs] { ++downs; });
  window->Image_logo().setOnDblClick([&doubles] { ++doubles; });
  const HWND title = window->Text_title().handle();
  for (const UINT message : {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN})
    ::SendMessageW(title, message, 0, MAKELPARAM(10, 10));
  EXPECT_EQ(downs, 3);
  EXPECT_EQ(doubles, 0);

  downs = 0;
  const HWND logo = window->Image_logo().handle();
  // Real input goes by position, so the double-click below reaches the logo only if no other
  // window covers its centre.
  ASSERT_EQ(hitAt(centreOnScreen(logo)), logo);
  doubleClickWithTheMouse(logo);
  EXPECT_EQ(doubles, 1);
  // The system delivers the second press as a double-click message in place of another
  // button-down, so two clicks give one of each.
  EXPECT_EQ(downs, 1) << "the first press of the two";
}

TEST_F(Win32MainWindowUi, TheActiveTabShowsExactlyItsPage) {
  // The window starts on tab 0, so this order makes each step a real change and ends on the first
  // tab again.
  for (const int active : {1, 2, 0}) {
    window->TabControl1().setActiveTab(active);
    EXPECT_EQ(window->TabControl1().activeTab(), active);
    for (int page = 0; page < 3; ++page)
      EXPECT_EQ(pageShown(page), page == active) << "tab " << active << ", page " << page;
  }

  // The three tabs share the bar's width.
  const HWND bar = window->TabControl1().handle();
  const Bounds screen = screenBounds(bar);
  struct Click {
    int x;
    int tab;
  };
  // A third of 414 is 138 pixels. Besides the middles, the table tries the borders: 137 is the
  // last pixel of the first tab and 138 the first of the second, then 275 and 276, and 413 is the
  // last pixel of the bar.
  for (const Click& c : {Click{69, 0}, Click{207, 1}, Click{345, 2}, Click{137, 0}, Click{138, 1},
                         Click{275, 1}, Click{276, 2}, Click{413, 2}}) {
    // Starts on a different tab than the expected one, so that a click without effect cannot pass.
    window->TabControl1().setActiveTab(c.tab == 0 ? 2 : 0);
    clickAt({screen.x + c.x, screen.y + screen.height / 2});
    EXPECT_EQ(window->TabControl1().activeTab(), c.tab) << "x " << c.x;
    EXPECT_TRUE(pageShown(c.tab)) << "x " << c.x;
  }
}

TEST_F(Win32MainWindowUi, TheFocusLeavesAPageThatIsHidden) {
  EditLog log(window->Edit_code());
  ::SetFocus(editCode());
  type(L"1");
  const Bounds bar = screenBounds(window->TabControl1().handle());
  // The middle of the second tab: 138 + 69 across, and half of the bar's 36 pixels down.
  clickAt({bar.x + 207, bar.y + 18});
  ASSERT_TRUE(pageShown(1));
  EXPECT_FALSE(inside(window->page(0).handle(), ::GetFocus()));
  EXPECT_EQ(::GetFocus(), main());
  // Hiding the page counts as leaving the field, so the typed text is reported before the exit, as
  // with a move to another control.
  EXPECT_EQ(log.events, (std::vector<std::string>{"change", "exit"}));

  ::SetFocus(window->Edit_code_set().editHandle());
  // The same rule when the program switches the tab without a click.
  window->TabControl1().setActiveTab(2);
  EXPECT_FALSE(inside(window->page(1).handle(), ::GetFocus()));
}

TEST_F(Win32MainWindowUi, ThePopupOpensBelowTheBudgetFieldAndCloses) {
  window->TabControl1().setActiveTab(1);
  window->Popup_menu().setWidth(414 - 83);
  window->Popup_menu().popup();
  settle();
  ASSERT_TRUE(window->Popup_menu().isOpen());
  ASSERT_TRUE(::IsWindowVisible(popup()));
  const Bounds field = screenBounds(window->Edit_time().handle());
  // The pop-up overlaps the bottom edge of the field by one pixel, which is the -1; its width is
  // the one just set, 414 - 83 = 331.
  EXPECT_EQ(screenBounds(popup()), (Bounds{field.x, field.y + field.height - 1, 331, 355}));
  EXPECT_EQ(window->Popup_menu().width(), 331);
  EXPECT_EQ(::GetAncestor(popup(), GA_ROOT), popup()) << "a window of its own, over the others";
  // The owner keeps the pop-up above the main window, which is itself topmost.
  EXPECT_EQ(::GetWindow(popup(), GW_OWNER), main());
  EXPECT_EQ(::GetForegroundWindow(), popup());
  for (int i = 0; i < ui::kBudgetItemCount; ++i) {
    const HWND item = handle(window->ListBox_menu(i));
    // Four pixels stay free at each side, 331 - 8 = 323, and two above. The last of the seven
    // items, number 6, starts at 302 and ends at 352 of the 355 pixels.
    EXPECT_EQ(boundsIn(popup(), item), (Bounds{4, 2 + 50 * i, 323, 50})) << i;
    EXPECT_TRUE(::IsWindowVisible(item)) << i;
  }
  window->Popup_menu().close();
  EXPECT_FALSE(window->Popup_menu().isOpen());
  EXPECT_FALSE(::IsWindowVisible(popup()));
}

TEST_F(Win32MainWindowUi, ThePopupsItemsAreClickable) {
  std::vector<int> clicked;
  // The index is captured by value, so each handler keeps its own number after the loop has moved
  // on.
  for (int i = 0; i < ui::kBudgetItemCount; ++i)
    window->ListBox_menu(i).setOnClick([&clicked, i] { clicked.push_back(i); });
  window->TabControl1().setActiveTab(1);
  window->Popup_menu().setWidth(331);
  window->Popup_menu().popup();
  settle();
  for (int i = 0; i < ui::kBudgetItemCount; ++i) {
    const HWND item = handle(window->ListBox_menu(i));
    EXPECT_EQ(hitAt(centreOnScreen(item)), item) << i;
    click(item);
    EXPECT_EQ(::GetFocus(), popup()) << "an item leaves the focus where it is";
  }
  EXPECT_EQ(clicked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(Win32MainWindowUi, ThePopupClosesOnEscapeAndWhenItLosesTheActivation) {
  window->TabControl1().setActiveTab(1);
  window->Popup_menu().setWidth(331);
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Escape",
            [] {
              keyDown(VK_ESCAPE);
              keyUp(VK_ESCAPE);
            }},
           {"the main window activated", [this] { ::SetForegroundWindow(main()); }},
       }) {
    window->Popup_menu().popup();
    settle();
    ASSERT_TRUE(window->Popup_menu().isOpen()) << c.what;
    // The Escape key is sent to the focused window, so that case tests the pop-up only if it has
    // the focus.
    ASSERT_EQ(::GetFocus(), popup()) << c.what;
    c.act();
    settle();
    EXPECT_FALSE(window->Popup_menu().isOpen()) << c.what;
    EXPECT_EQ(::GetForegroundWindow(), main()) << c.what;
  }
}

TEST_F(Win32MainWindowUi, RealKeysReachTheFocusedField) {
  EditLog log(window->Edit_code());
  ::SetFocus(editCode());
  typeWithTheKeyboard({'5', 'A', '8', VK_RETURN});
  EXPECT_EQ(window->Edit_code().text(), "58");
  EXPECT_EQ(log.events, std::vector<std::string>{"change"});
  // The key-up of 'A' is reported although the field refuses the letter, and the text is just 58.
  EXPECT_EQ(log.keys, (std::vector<int>{'5', 'A', '8', 13}));
}

TEST_F(Win32MainWindowUi, TabMovesTheFocusBetweenTheFieldsAndButtonsOfThePage) {
  const auto field = [](ui::EditControl& edit) { return dynamic_cast<win32::Win32Edit&>(edit).editHandle(); };
  window->TabControl1().setActiveTab(1);
  settle();
  window->Edit_code_new1().setEnabled(true);
  window->Edit_code_new2().setEnabled(true);
  EditLog log(window->Edit_code_set());
  ::SetFocus(field(window->Edit_code_set()));
  // Real input goes through the message loop and its dispatch; a Tab sent straight to the edit
  // control would pass both by.
  typeWithTheKeyboard({VK_TAB});
  EXPECT_EQ(::GetFocus(), field(window->Edit_code_new1()));
  EXPECT_EQ(log.events, std::vector<std::string>{"exit"});
  typeWithTheKeyboard({VK_TAB});
  EXPECT_EQ(::GetFocus(), field(window->Edit_code_new2()));
  // The save button is disabled: Tab goes round to the first field.
  typeWithTheKeyboard({VK_TAB});
  EXPECT_EQ(::GetFocus(), field(window->Edit_code_set()));
  window->Button_save().setEnabled(true);
  ::SetFocus(field(window->Edit_code_new2()));
  typeWithTheKeyboard({VK_TAB});
  EXPECT_EQ(::GetFocus(), window->button(window->Button_save()).handle());
}

TEST_F(Win32MainWindowUi, DraggingTheTitleMovesTheWindow) {
  window->Text_title().setOnMouseDown([this] { window->startMove(); });
  const Bounds before = screenBounds(main());
  const POINT start = centreOnScreen(window->Text_title().handle());
  // The moves and the release are queued before the press is handled, because the system's move
  // holds the thread until it sees a release and later steps could not be sent meanwhile.
  useTheMouse({{0, start},
               {MOUSEEVENTF_LEFTDOWN, start},
               {0, {start.x + 10, start.y + 5}},
               {0, {start.x + 30, start.y + 20}},
               {MOUSEEVENTF_LEFTUP, {start.x + 30, start.y + 20}}});
  // The distance from the first point to the last one. The stop at (10, 5) must not add to it, or
  // the window would end 40 to the right instead of 30.
  EXPECT_EQ(screenBounds(main()), (Bounds{before.x + 30, before.y + 20, before.width, before.height}));
  EXPECT_EQ(::GetCapture(), nullptr);
}

// Another button starts no move: the system's follows the left button, and would keep the window
// on the pointer until the next left click.
TEST_F(Win32MainWindowUi, OnlyTheLeftButtonDragsTheTitle) {
  int downs = 0;
  window->Text_title().setOnMouseDown([this, &downs] {
    ++downs;
    window->startMove();
  });
  const Bounds before = screenBounds(main());
  const POINT start = centreOnScreen(window->Text_title().handle());
  const POINT end{start.x + 30, start.y + 20};
  // The left release at the end ends a move that the right button began.
  useTheMouse({{0, start},
               {MOUSEEVENTF_RIGHTDOWN, start},
               {0, {start.x + 10, start.y + 5}},
               {MOUSEEVENTF_RIGHTUP, {start.x + 10, start.y + 5}},
               {0, end},
               {MOUSEEVENTF_LEFTUP, end}});
  // The right press does reach the handler, and with it startMove(), so the unchanged position
  // below is the work of startMove() and not of a press that got lost.
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(screenBounds(main()), before);
  EXPECT_EQ(::GetCapture(), nullptr);
}

// As the parent lock wires them: the arrow opens the pop-up.
TEST_F(Win32MainWindowUi, TheMouseClosesThePopupByTheArrowOrElsewhere) {
  window->TabControl1().setActiveTab(1);
  window->Popup_menu().setWidth(331);
  window->Edit_time().setEnabled(true);
  window->Edit_time_Button().setOnClick([this] { window->Popup_menu().popup(); });
  const HWND arrow = handle(window->Edit_time_Button());
  const HWND caption = labelWithText(main(), texts::List2_2);
  struct Case {
    const char* what;
    HWND clicked;
    bool quick;
  };
  // Pressing the arrow takes the activation from the open pop-up, which closes it; the click that
  // follows must not open it again. The quick case has the release queued before that press is
  // handled.
  for (const Case& c : {Case{"the arrow again", arrow, false}, Case{"the arrow again, quickly", arrow, true},
                        Case{"the budget caption", caption, false}}) {
    window->Popup_menu().close();
    clickWithTheMouse(arrow);
    ASSERT_TRUE(window->Popup_menu().isOpen()) << c.what;
    clickWithTheMouse(c.clicked, c.quick);
    EXPECT_FALSE(window->Popup_menu().isOpen()) << c.what;
    EXPECT_EQ(::GetForegroundWindow(), main()) << c.what;
  }
}

TEST(Win32MessageDialogs, EachKindHasItsIcon) {
  struct Case {
    ui::MessageKind kind;
    UINT icon;
    const wchar_t* systemIcon;
  };
  Win32MessageBoxAnswerer boxes;
  win32::Win32MessageDialogs dialogs;
  for (const Case& c : {Case{ui::MessageKind::Information, MB_ICONINFORMATION, IDI_INFORMATION},
                        Case{ui::MessageKind::Warning, MB_ICONWARNING, IDI_WARNING},
                        Case{ui::MessageKind::Error, MB_ICONERROR, IDI_ERROR}}) {
    EXPECT_EQ(win32::Win32MessageDialogs::iconOf(c.kind), c.icon);
    dialogs.showMessage("密码错了！\n\ro*~*o", "错误", c.kind);
    ASSERT_FALSE(boxes.answered().empty());
    const AnsweredWin32Box box = boxes.answered().back();
    EXPECT_EQ(box.title, "错误");
    EXPECT_EQ(box.text, "密码错了！\n\ro*~*o");
    // The icons of the system are shared, so loading one again gives the same handle and the two
    // can be compared directly.
    EXPECT_EQ(box.icon, ::LoadIconW(nullptr, c.systemIcon));
  }
  EXPECT_EQ(boxes.answered().size(), 3u);
}

TEST_F(Win32MainWindowUi, AMessageBoxIsOwnedByTheWindow) {
  Win32MessageBoxAnswerer boxes;
  window->dialogs().showMessage("设置已保存！", "提示", ui::MessageKind::Information);
  ASSERT_EQ(boxes.answered().size(), 1u);
  // The main window is topmost, so a box without this owner could open behind it and wait unseen
  // for an answer.
  EXPECT_EQ(boxes.answered()[0].owner, main());
  EXPECT_EQ(boxes.answered()[0].title, "提示");
  EXPECT_EQ(boxes.answered()[0].text, "设置已保存！");
}

// The shared behaviour over the real window, with recording platform services and a real store.
class Win32MainWindowForm : public Win32MainWindowUi, public PlatformFixture {
 protected:
  void SetUp() override {
    // The window has to exist first, since the form is built on it. The teardown goes the other
    // way round: the form is gone before its window is destroyed.
    Win32MainWindowUi::SetUp();
    form = std::make_unique<ui::TForm_Main>(*window, services(), settings, errors);
    form->FormCreate();
    // The test ticks by hand: the real timer must not add a second to a slow test.
    window->Timer1().setInterval(24 * 3600 * 1000);
    settle();
  }
  void TearDown() override {
    form->FormDestroy();
    form.reset();
    Win32MainWindowUi::TearDown();
  }

  std::unique_ptr<ui::TForm_Main> form;
};

// The box closes on the press of Enter; the release then reaches the field, which has the
// focus again, and must not count as Enter there.
TEST_F(Win32MainWindowForm, TheEnterThatClosesTheWrongPasswordBoxDoesNotOpenItAgain) {
  Win32MessageBoxAnswerer boxes(Win32MessageBoxAnswerer::Answer::PressEnter);
  ::SetFocus(editCode());
  type(L"123");
  keyDown(VK_RETURN);
  keyUp(VK_RETURN);
  settle();
  ASSERT_EQ(boxes.answered().size(), 1u);
  EXPECT_EQ(boxes.answered()[0].text, "密码错了！\n\ro*~*o");
  ASSERT_EQ(::GetFocus(), editCode()) << "the box gives the focus back";
  // Stands for the release of the Enter that closed the box: its press went to the box, so the
  // field sees a release without a press.
  keyUp(VK_RETURN);
  settle();
  EXPECT_EQ(boxes.answered().size(), 1u) << "the release of the box's Enter opened it again";

  pressEnter();
  settle();
  EXPECT_EQ(boxes.answered().size(), 2u) << "a whole Enter in the field still counts";
  // Wrong passwords leave the countdown running.
  EXPECT_TRUE(window->Timer1().enabled());
}

TEST_F(Win32MainWindowForm, TheStatusReachesTheTrayAndTheParentUnlocksTheBudget) {
  ASSERT_FALSE(notifyArea.calls.empty());
  EXPECT_EQ(notifyArea.last().tip, "Kelvara");
  elapsed.advance(1000);  // a second passes before the tick
  // The tick works with the clock advanced above: 120 minutes are 7200 seconds, and after one of
  // them 7199 remain, which is 119 minutes and 59 seconds.
  form->clock().Timer1Timer();
  EXPECT_EQ(notifyArea.last().tip, "距离关机还有119分59秒");
  EXPECT_EQ(window->Text_time().text(), "119:59");
  EXPECT_EQ(window->Memo1().text(), texts::helpText("580917", "2.1"));
  RECT shown{};
  ::GetWindowRect(main(), &shown);
  saveScreenshot(shown, L"countdown");

  const Bounds bar = screenBounds(window->TabControl1().handle());
  clickAt({bar.x + 207, bar.y + 18});
  ASSERT_TRUE(pageShown(1));
  click(window->Edit_code_set().handle());
  ASSERT_EQ(::GetFocus(), window->Edit_code_set().editHandle())
      << "a click on the field puts the focus in it";
  type(L"580917");
  // Typing alone unlocks nothing, even when the text is complete; it takes the Enter.
  EXPECT_FALSE(window->Edit_time().enabled());
  pressEnter();
  ASSERT_TRUE(window->Edit_time().enabled());
  EXPECT_TRUE(window->Edit_code_new1().enabled());
  EXPECT_TRUE(window->Edit_code_new2().enabled());
  EXPECT_TRUE(window->Button_save().enabled());

  const HWND arrow = handle(window->Edit_time_Button());
  // A disabled window is not found at a point, so this also shows that unlocking has reached the
  // arrow's native window.
  ASSERT_EQ(hitAt(centreOnScreen(arrow)), arrow);
  click(arrow);
  settle();
  ASSERT_TRUE(window->Popup_menu().isOpen());
  const Bounds field = screenBounds(window->Edit_time().handle());
  // The test sets no width here: the 331 pixels come from the form's own handling of the arrow.
  EXPECT_EQ(screenBounds(popup()), (Bounds{field.x, field.y + field.height - 1, 331, 355}));
  // The main window has not moved, so its old rectangle still fits. It takes in the pop-up, which
  // runs from 311 to 666 of the window's 682 pixels.
  saveScreenshot(shown, L"settings-budget-list");

  click(handle(window->ListBox_menu(1)));
  settle();
  EXPECT_EQ(window->Edit_time().text(), "45");
  EXPECT_FALSE(window->Popup_menu().isOpen());
  clickAt({bar.x + 345, bar.y + 18});
  saveScreenshot(shown, L"help");
  // Checked last, so a problem reported to the stream at any step above fails the test and is
  // printed with it.
  EXPECT_TRUE(errors.str().empty()) << errors.str();
}

}  // namespace
}  // namespace kelvara::test
