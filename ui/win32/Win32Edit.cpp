/*
 * Draws a rounded field and, for a password, places a native edit control inside it; a display
 * field paints its own string instead. Messages arrive by two paths: handleMessage gets those of
 * the outer window, among them the notifications and colour requests of the inner control, and
 * handleEditMessage gets the inner control's own keys, focus changes and pastes. Both report to
 * events_. The flag settingText_ marks changes made by code, so that the EN_CHANGE they cause is
 * not taken for typing. Frame, inner control and the ground of the embedded button take their
 * colours from look(), which keeps them matching.
 */
#include "ui/win32/Win32Edit.h"

#include "platform/win32/WideText.h"
#include "ui/win32/Win32Button.h"
#include "ui/win32/Win32Canvas.h"

#include <commctrl.h>

#include <algorithm>

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraEdit";
constexpr int kButtonMargin = 6;
constexpr int kTextPadding = 12;

bool isDigit(wchar_t character) {
  return character >= L'0' && character <= L'9';
}

// Keeps the order of what is left: "12 a3" gives "123". Digits of other scripts go too, since only
// 0 to 9 count.
std::wstring digitsOf(std::wstring text) {
  std::erase_if(text, [](wchar_t character) { return !isDigit(character); });
  return text;
}

// The extra character is room for the terminator, which GetWindowTextW writes but does not count;
// the resize cuts it off again. An empty window or a failed call returns 0 and gives an empty
// string.
std::wstring windowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

Win32Edit::Win32Edit(HWND parent, const Win32Surface& surface, Win32Theme& theme, EditKind kind,
                     int maxDigits, int size, const std::string& prompt)
    : Win32DrawnWindow(&surface), theme_(theme), kind_(kind), maxDigits_(maxDigits), size_(size) {
  createOwn(kClassName, 0, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent);
  if (kind_ != EditKind::Password) return;
  // ES_NUMBER refuses other characters only when they are typed, which is why pasting and
  // EN_CHANGE are filtered separately. Without ES_AUTOHSCROLL the control would stop taking digits
  // at its visible width.
  edit_.create(L"EDIT", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_NUMBER | ES_AUTOHSCROLL, 0,
               handle(), [this](UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
                 return handleEditMessage(message, wParam, lParam, result);
               });
  ::SendMessageW(edit_.handle(), EM_LIMITTEXT, static_cast<WPARAM>(maxDigits_), 0);
  // The black circle of the Windows look, also where the system's default is an asterisk.
  ::SendMessageW(edit_.handle(), EM_SETPASSWORDCHAR, L'\u25CF', 0);
  const std::wstring cue = platform::toWide(prompt);
  // Shown also while the field has the focus, until something is typed.
  ::SendMessageW(edit_.handle(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(cue.c_str()));
}

Win32Edit::~Win32Edit() {
  if (editBrush_ != nullptr) ::DeleteObject(editBrush_);
}

// Keeps only the pointer; the caller owns the button. The children are placed again because the
// button takes room from the text.
void Win32Edit::setEmbeddedButton(Win32Button* button) {
  button_ = button;
  placeChildren();
}

std::string Win32Edit::text() const {
  if (kind_ == EditKind::Display) return platform::toUtf8(displayText_);
  return platform::toUtf8(windowText(edit_.handle()));
}

void Win32Edit::setText(const std::string& text) {
  const std::wstring value = platform::toWide(text);
  if (kind_ == EditKind::Display) {
    if (value == displayText_) return;
    displayText_ = value;
    invalidate();
  } else {
    if (value == windowText(edit_.handle())) return;
    // SetWindowTextW sends EN_CHANGE to this window before it returns, so the flag has to be up
    // during the call and down right after it.
    settingText_ = true;
    ::SetWindowTextW(edit_.handle(), value.c_str());
    settingText_ = false;
  }
  events_.programChangedText();
}

bool Win32Edit::enabled() const {
  const HWND window = kind_ == EditKind::Password ? edit_.handle() : handle();
  return window != nullptr && ::IsWindowEnabled(window);
}

void Win32Edit::setEnabled(bool enabled) {
  // A display field is disabled as a whole, with its button; a password field only where one types.
  const HWND window = kind_ == EditKind::Password ? edit_.handle() : handle();
  if (window == nullptr) return;
  ::EnableWindow(window, enabled ? TRUE : FALSE);
  // The frame's look depends on enabled(), and the button paints this field's fill behind itself,
  // so both must be drawn again.
  invalidate();
  if (button_ != nullptr) button_->invalidate();
}

void Win32Edit::setFocus() {
  if (kind_ == EditKind::Password && edit_.handle() != nullptr) ::SetFocus(edit_.handle());
}

bool Win32Edit::focused() const {
  return kind_ == EditKind::Password && ::GetFocus() == edit_.handle();
}

// Disabled is tested before focused, so a disabled password field keeps its faded frame. A display
// field has no focused look, as focused() is false for it.
Win32Edit::Look Win32Edit::look() const {
  const bool active = enabled();
  if (kind_ == EditKind::Display) {
    if (!active) return {0x96E4EDF4, 0x5A3A5464, 0xA53A5464, 16, true};
    return {0xDEFFFFFF, 0x6E00609B, colours::kMain, 16, false};
  }
  // Opaque, so that the inner edit control, which paints itself, matches its frame.
  if (!active) return {blend(0x96ECF3F8, colours::kSky), 0x2D3A5464, 0x963A5464, 12, false};
  if (focused()) return {colours::kWhite, colours::kMain, colours::kMain, 12, false};
  return {blend(0xDEFFFFFF, colours::kSky), 0x4600609B, colours::kMain, 12, false};
}

void Win32Edit::paintBehind(HDC dc, HWND control, const RECT& area) const {
  surface()->paintBehind(dc, control, area);
  // The field's rectangle is mapped into the control's coordinates: for a button 200 pixels from
  // the left, the field begins at x = -200. Its rounded corners thus fall where the field itself
  // has them.
  RECT field{};
  ::GetClientRect(handle(), &field);
  ::MapWindowPoints(handle(), control, reinterpret_cast<POINT*>(&field), 2);
  // Only the inside of the frame is filled, so the radius shrinks with the rectangle: at one pixel
  // per unit, 12 becomes 12 - 2 = 10.
  const int border = theme_.px(2);
  ::InflateRect(&field, -border, -border);
  const Look current = look();
  Win32Canvas(dc, area).roundRect(field, theme_.px(current.radius) - border, current.fill);
}

bool Win32Edit::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (Win32DrawnWindow::handleMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_SIZE:
      placeChildren();
      return true;
    // A click beside the inner control, on the padding or the frame, still leads to typing;
    // setFocus() ignores it for a display field.
    case WM_LBUTTONDOWN:
      setFocus();
      return true;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lParam) != edit_.handle() || HIWORD(wParam) != EN_CHANGE) return false;
      if (!settingText_) {
        // Cleaned before the event, so that a handler that reads text() gets digits within the
        // limit.
        keepDigits();
        events_.userEdited();
      }
      return true;
    // A disabled edit control asks with WM_CTLCOLORSTATIC instead of WM_CTLCOLOREDIT.
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      if (reinterpret_cast<HWND>(lParam) != edit_.handle()) return false;
      const Look current = look();
      // GDI colours carry no alpha, so a translucent text colour is first blended with the fill.
      const HDC dc = reinterpret_cast<HDC>(wParam);
      ::SetTextColor(
          dc, colorRef(alphaOf(current.text) == 0xFF ? current.text : blend(current.text, current.fill)));
      const COLORREF background = colorRef(current.fill);
      ::SetBkColor(dc, background);
      // The system paints with the brush after this returns and does not delete it. It is
      // therefore kept, and replaced only when the fill changes with the field's state.
      if (editBrush_ == nullptr || editBrushColour_ != background) {
        if (editBrush_ != nullptr) ::DeleteObject(editBrush_);
        editBrush_ = ::CreateSolidBrush(background);
        editBrushColour_ = background;
      }
      result = reinterpret_cast<LRESULT>(editBrush_);
      return true;
    }
    default:
      return false;
  }
}

// Where the control must act first, its own procedure is called here and the event follows, so
// that handlers find the control already up to date.
bool Win32Edit::handleEditMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_KEYDOWN:
      if (wParam != VK_RETURN) return false;
      result = edit_.defaultProcedure(message, wParam, lParam);
      // Bit 30: the key was already down, an auto-repeat.
      if ((lParam & (1L << 30)) == 0) events_.enterPressed();
      return true;
    case WM_CHAR:
      // Enter is the field's own: no beep.
      if (wParam != L'\r' && wParam != L'\n') return false;
      return true;
    case WM_KEYUP:
      result = edit_.defaultProcedure(message, wParam, lParam);
      events_.keyReleased(static_cast<int>(wParam));
      return true;
    case WM_SETFOCUS:
      result = edit_.defaultProcedure(message, wParam, lParam);
      invalidate();
      return true;
    case WM_KILLFOCUS: {
      result = edit_.defaultProcedure(message, wParam, lParam);
      invalidate();
      // The focus going to another window, such as a message box or the budget list, is not
      // leaving the field.
      const HWND next = reinterpret_cast<HWND>(wParam);
      // The same root window means that another control of this window took the focus. A null
      // handle, as when another program takes over, counts as lent.
      if (next != nullptr && ::GetAncestor(next, GA_ROOT) == ::GetAncestor(edit_.handle(), GA_ROOT))
        events_.focusLost();
      else
        events_.focusLent();
      return true;
    }
    case WM_PASTE:
      pasteDigits();
      return true;
    // The control's own codes are kept and only added to; otherwise it would lose the keys it asks
    // for itself.
    case WM_GETDLGCODE:
      result = edit_.defaultProcedure(message, wParam, lParam) | wantsEnter(lParam);
      return true;
    default:
      return false;
  }
}

void Win32Edit::pasteDigits() {
  if (!::OpenClipboard(edit_.handle())) return;
  std::wstring digits;
  if (const HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    // The clipboard owns this memory: the digits are copied out while it is locked and before the
    // clipboard is closed.
    if (const auto* text = static_cast<const wchar_t*>(::GlobalLock(data))) {
      digits = digitsOf(text);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  // The edit control keeps to its limit and reports the change as typed text.
  ::SendMessageW(edit_.handle(), EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(digits.c_str()));
}

void Win32Edit::keepDigits() {
  // Typed text is digits already; this catches what comes another way, such as an input method.
  const std::wstring current = windowText(edit_.handle());
  std::wstring digits = digitsOf(current);
  // SetWindowTextW is not held to EM_LIMITTEXT, so the cut is made here: with a limit of 4,
  // "12a345" becomes "12345" and then "1234".
  if (digits.size() > static_cast<std::size_t>(maxDigits_))
    digits.resize(static_cast<std::size_t>(maxDigits_));
  // Setting an unchanged text would move the caret while the user types in the middle.
  if (digits == current) return;
  settingText_ = true;
  ::SetWindowTextW(edit_.handle(), digits.c_str());
  ::SendMessageW(edit_.handle(), EM_SETSEL, digits.size(), digits.size());
  settingText_ = false;
}

void Win32Edit::placeChildren() {
  RECT client{};
  ::GetClientRect(handle(), &client);
  const int width = client.right;
  const int height = client.bottom;
  buttonRoom_ = 0;
  if (button_ != nullptr && button_->handle() != nullptr) {
    const int margin = theme_.px(kButtonMargin);
    // At one pixel per unit, a field 44 high gives min(44 - 12, 40) = 32, and one 150 high gives
    // 40, placed at (150 - 40) / 2 = 55 from the top.
    const int buttonHeight = std::min(height - 2 * margin, theme_.px(40));
    const int buttonWidth = button_->preferredWidth(buttonHeight);
    button_->setBounds({width - buttonWidth - margin, (height - buttonHeight) / 2, width - margin,
                        (height - buttonHeight) / 2 + buttonHeight});
    buttonRoom_ = buttonWidth + margin;
  }
  if (kind_ != EditKind::Password) return;
  const HFONT font = theme_.font(size_);
  ::SendMessageW(edit_.handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // A single-line edit control draws its text at the top: it gets the height of one line.
  const HDC dc = ::GetDC(handle());
  const HGDIOBJ previous = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, previous);
  ::ReleaseDC(handle(), dc);
  const int lineHeight = std::min(static_cast<int>(metrics.tmHeight) + theme_.px(2), height);
  const int left = theme_.px(kTextPadding);
  // With a button 80 wide in a field of 330, the text ends at 330 - 86 - 4 = 240. In a very narrow
  // field the max() below keeps the right edge from passing the left one.
  const int right = buttonRoom_ > 0 ? width - buttonRoom_ - theme_.px(4) : width - theme_.px(kTextPadding);
  edit_.setBounds(
      {left, (height - lineHeight) / 2, std::max(left, right), (height - lineHeight) / 2 + lineHeight});
}

void Win32Edit::paint(Win32Canvas& canvas) {
  const Look current = look();
  canvas.roundRect(canvas.bounds(), theme_.px(current.radius), current.fill, current.border, theme_.px(2),
                   current.dashed ? BorderStyle::Dashed : BorderStyle::Solid);
  // The text of a password field is painted by the inner control.
  if (kind_ != EditKind::Display) return;
  RECT area = canvas.bounds();
  // Centred text stays centred: the button's room is kept on both sides.
  area.left += buttonRoom_;
  area.right -= buttonRoom_;
  canvas.text(displayText_, area, theme_.font(size_), current.text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace kelvara::win32
