#pragma once

#include <windows.h>

#include <functional>

namespace kelvara::win32 {

// One window of the program's user interface and the object behind it.
class Win32Window {
 public:
  Win32Window() = default;
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  HWND handle() const { return window_; }
  static Win32Window* fromHandle(HWND window);

  // Position in the parent's client area, in device pixels.
  void setBounds(const RECT& bounds);
  void setVisible(bool visible);
  bool visible() const;
  void invalidate();

 protected:
  // A window of the program's own class; style bits of the class, such as CS_DBLCLKS, in classStyle.
  void createOwn(const wchar_t* className, UINT classStyle, DWORD style, DWORD exStyle, HWND parent,
                 const wchar_t* title = L"");
  // A system control (EDIT, BUTTON, ...) whose messages pass through handleMessage first.
  void createSystem(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent, const wchar_t* text);

  // True when the message is dealt with; result is then what the window procedure returns.
  virtual bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // What the window would do without this object.
  LRESULT defaultProcedure(UINT message, WPARAM wParam, LPARAM lParam);
  // For WM_GETDLGCODE: Enter belongs to the control, not to the window's keyboard navigation.
  static LRESULT wantsEnter(LPARAM lParam);
  // Runs an event handler on a copy: a handler may replace itself or destroy what called it.
  static void raise(const std::function<void()>& handler);

 private:
  static LRESULT CALLBACK ownProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK systemProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR data);
  LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void attach(HWND window);
  void detach();

  HWND window_ = nullptr;
  bool system_ = false;
};

// A system control whose messages a function may take first.
class Win32HookedWindow : public Win32Window {
 public:
  using Handler = std::function<bool(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)>;

  void create(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent, Handler handler);
  using Win32Window::defaultProcedure;

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  Handler handler_;
};

}  // namespace kelvara::win32
