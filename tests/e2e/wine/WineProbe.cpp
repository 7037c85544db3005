// Looks from inside the Wine session at what the X side cannot tell: the main window's Win32
// styles and client area, and whether a font face draws Chinese text or only empty boxes.
//   kelvara_wine_probe window        facts of the main window, "name=value" one a line
//   kelvara_wine_probe glyphs FACE   the face GDI resolves FACE to, and whether it draws Chinese
//   kelvara_wine_probe tray-tips     the texts of the tooltips that the shell shows for its icons
//   kelvara_wine_probe message       a message box with Chinese text, closed by whoever looks at it
//   kelvara_wine_probe controls      the main window's controls shown, where a pointer finds them
//   kelvara_wine_probe windows       the top-level windows shown (message boxes, menus) and the
//                                    controls of each dialog among them
#include "platform/win32/WideText.h"
#include "ui/MainWindowTexts.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 48;

void put(const std::string& name, const std::string& value) {
  std::printf("%s=%s\n", name.c_str(), value.c_str());
}

void put(const std::string& name, long value) {
  put(name, std::to_string(value));
}

int window() {
  const HWND window = ::FindWindowW(L"KelvaraMainWindow", nullptr);
  put("found", window != nullptr ? 1 : 0);
  if (window == nullptr) return 1;
  wchar_t caption[256] = {};
  ::GetWindowTextW(window, caption, 256);
  put("caption", kelvara::platform::toUtf8(caption));
  RECT client{};
  ::GetClientRect(window, &client);
  put("client_width", client.right - client.left);
  put("client_height", client.bottom - client.top);
  RECT outer{};
  ::GetWindowRect(window, &outer);
  put("left", outer.left);
  put("top", outer.top);
  put("width", outer.right - outer.left);
  put("height", outer.bottom - outer.top);
  put("screen_width", ::GetSystemMetrics(SM_CXSCREEN));
  put("screen_height", ::GetSystemMetrics(SM_CYSCREEN));
  const auto style = static_cast<unsigned long>(::GetWindowLongPtrW(window, GWL_STYLE));
  const auto exStyle = static_cast<unsigned long>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  put("visible", ::IsWindowVisible(window) ? 1 : 0);
  put("topmost", (exStyle & WS_EX_TOPMOST) != 0 ? 1 : 0);
  put("caption_bar", (style & WS_CAPTION) == WS_CAPTION ? 1 : 0);
  put("frame", (style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME)) != 0 ? 1 : 0);
  return 0;
}

// "CLASS|TEXT|left,top,width,height", in screen coordinates, which are the X screen's.
std::string described(HWND window) {
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  wchar_t text[512] = {};
  ::GetWindowTextW(window, text, 512);
  RECT rect{};
  ::GetWindowRect(window, &rect);
  return kelvara::platform::toUtf8(className) + "|" + kelvara::platform::toUtf8(text) + "|" +
         std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
         std::to_string(rect.right - rect.left) + "," + std::to_string(rect.bottom - rect.top);
}

BOOL CALLBACK putControl(HWND window, LPARAM) {
  if (::IsWindowVisible(window)) put("control", described(window));
  return TRUE;
}

int controls() {
  const HWND window = ::FindWindowW(L"KelvaraMainWindow", nullptr);
  if (window == nullptr) return 1;
  ::EnumChildWindows(window, putControl, 0);
  return 0;
}

BOOL CALLBACK putTopLevel(HWND window, LPARAM) {
  if (!::IsWindowVisible(window)) return TRUE;
  put("window", described(window));
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  // A dialog's own controls: a message box's text and its button.
  if (std::wstring(className) == L"#32770") ::EnumChildWindows(window, putControl, 0);
  return TRUE;
}

int windows() {
  ::EnumWindows(putTopLevel, 0);
  return 0;
}

// The pixels one character leaves in a cell, drawn black on white.
std::vector<unsigned> ink(HDC dc, unsigned* pixels, wchar_t character) {
  RECT cell{0, 0, kCell, kCell};
  ::FillRect(dc, &cell, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
  ::TextOutW(dc, 0, 0, &character, 1);
  ::GdiFlush();
  return {pixels, pixels + kCell * kCell};
}

int glyphs(const wchar_t* face) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kCell;
  info.bmiHeader.biHeight = -kCell;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HDC dc = ::CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HFONT font =
      ::CreateFontW(-32, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
  ::SelectObject(dc, bitmap);
  ::SelectObject(dc, font);
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::SetBkMode(dc, TRANSPARENT);
  wchar_t resolved[LF_FACESIZE] = {};
  ::GetTextFaceW(dc, LF_FACESIZE, resolved);
  put("face", kelvara::platform::toUtf8(resolved));

  auto* pixels = static_cast<unsigned*>(bits);
  const std::vector<unsigned> blank = ink(dc, pixels, L' ');
  // Private-use characters that no font here has: what a missing glyph looks like.
  const std::vector<unsigned> missing = ink(dc, pixels, L'\uE000');
  const std::vector<unsigned> missing2 = ink(dc, pixels, L'\uE001');
  int drawn = 0;
  const std::wstring sample = L"距离关机还有分秒暂停";
  for (const wchar_t character : sample) {
    const auto shape = ink(dc, pixels, character);
    if (shape != blank && shape != missing && shape != missing2) ++drawn;
  }
  put("drawn", drawn);
  put("of", static_cast<long>(sample.size()));
  ::DeleteObject(font);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  return drawn == static_cast<int>(sample.size()) ? 0 : 1;
}

// The tooltip of each notification-area icon lives in the shell's process: its text is read
// through a tool record and a buffer placed in that process.
std::wstring tipOf(HWND tooltip, HANDLE shell) {
  const HWND icon = ::GetWindow(tooltip, GW_OWNER);
  constexpr std::size_t kTextLength = 256;
  const SIZE_T size = sizeof(TTTOOLINFOW) + kTextLength * sizeof(wchar_t);
  auto* remote = static_cast<char*>(::VirtualAllocEx(shell, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
  if (remote == nullptr) return L"";
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = icon;
  tool.uId = reinterpret_cast<UINT_PTR>(icon);
  tool.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof tool);
  std::wstring text(kTextLength, L'\0');
  const wchar_t empty = L'\0';
  if (::WriteProcessMemory(shell, remote, &tool, sizeof tool, nullptr) &&
      ::WriteProcessMemory(shell, tool.lpszText, &empty, sizeof empty, nullptr)) {
    ::SendMessageW(tooltip, TTM_GETTEXTW, kTextLength, reinterpret_cast<LPARAM>(remote));
    ::ReadProcessMemory(shell, tool.lpszText, text.data(), kTextLength * sizeof(wchar_t), nullptr);
  }
  ::VirtualFreeEx(shell, remote, 0, MEM_RELEASE);
  text.resize(std::wcslen(text.c_str()));
  return text;
}

BOOL CALLBACK putTip(HWND window, LPARAM) {
  wchar_t className[64] = {};
  ::GetClassNameW(window, className, 64);
  const HWND owner = ::GetWindow(window, GW_OWNER);
  if (std::wstring(className) != TOOLTIPS_CLASSW || owner == nullptr) return TRUE;
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  const HANDLE shell =
      ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  if (shell == nullptr) return TRUE;
  const std::wstring tip = tipOf(window, shell);
  ::CloseHandle(shell);
  if (!tip.empty()) put("tip", kelvara::platform::toUtf8(tip));
  return TRUE;
}

int trayTips() {
  ::EnumWindows(putTip, 0);
  return 0;
}

int message() {
  const std::wstring text = kelvara::platform::toWide(kelvara::ui::texts::Text_attention);
  ::MessageBoxW(nullptr, text.c_str(), L"提示", MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"window" && argc == 2) return window();
  if (command == L"glyphs" && argc == 3) return glyphs(argv[2]);
  if (command == L"tray-tips" && argc == 2) return trayTips();
  if (command == L"message" && argc == 2) return message();
  if (command == L"controls" && argc == 2) return controls();
  if (command == L"windows" && argc == 2) return windows();
  std::fputs("usage: kelvara_wine_probe window | glyphs FACE | tray-tips | message | controls | windows\n",
             stderr);
  return 2;
}
