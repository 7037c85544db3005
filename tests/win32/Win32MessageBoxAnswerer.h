#pragma once

#include "platform/win32/WideText.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kelvara::test {

struct AnsweredWin32Box {
  std::string title;
  std::string text;
  HWND owner = nullptr;
  HICON icon = nullptr;
};

// Answers every message box that a thread opens while this lives, and remembers what the boxes
// said. It watches from a thread of its own: the box's modal loop holds the other one.
class Win32MessageBoxAnswerer {
 public:
  enum class Answer {
    ClickOk,
    // Only the press of Enter where the box has the focus, which closes the box; its release is
    // the test's to send.
    PressEnter,
  };

  explicit Win32MessageBoxAnswerer(Answer answer = Answer::ClickOk, DWORD thread = ::GetCurrentThreadId())
      : answer_(answer), thread_(thread), watcher_([this] { watch(); }) {}
  ~Win32MessageBoxAnswerer() {
    stop_ = true;
    watcher_.join();
  }
  Win32MessageBoxAnswerer(const Win32MessageBoxAnswerer&) = delete;
  Win32MessageBoxAnswerer& operator=(const Win32MessageBoxAnswerer&) = delete;

  std::vector<AnsweredWin32Box> answered() const {
    const std::lock_guard lock(mutex_);
    return answered_;
  }

 private:
  void watch() {
    while (!stop_) {
      ::EnumThreadWindows(thread_, &Win32MessageBoxAnswerer::answer, reinterpret_cast<LPARAM>(this));
      ::Sleep(10);
    }
  }

  static std::string textOf(HWND window) {
    wchar_t text[512]{};
    ::GetWindowTextW(window, text, 512);
    return platform::toUtf8(text);
  }

  static bool isClass(HWND window, std::wstring_view name) {
    wchar_t className[32]{};
    ::GetClassNameW(window, className, 32);
    return _wcsicmp(className, std::wstring(name).c_str()) == 0;
  }

  static BOOL CALLBACK answer(HWND window, LPARAM self) {
    auto& answerer = *reinterpret_cast<Win32MessageBoxAnswerer*>(self);
    if (!isClass(window, L"#32770") || !::IsWindowVisible(window) || answerer.seen_.count(window) != 0)
      return TRUE;
    HWND focus = nullptr;
    if (answerer.answer_ == Answer::PressEnter) {
      GUITHREADINFO thread{};
      thread.cbSize = sizeof thread;
      if (::GetGUIThreadInfo(answerer.thread_, &thread)) focus = thread.hwndFocus;
      // Until the box has the focus, the key would go elsewhere.
      if (focus == nullptr || (focus != window && !::IsChild(window, focus))) return TRUE;
    }
    answerer.seen_.insert(window);
    AnsweredWin32Box box{textOf(window), {}, ::GetWindow(window, GW_OWNER), nullptr};
    // The text and the icon are statics; their ids differ between Windows and Wine.
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (!isClass(child, L"Static")) continue;
      const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
      if ((style & SS_TYPEMASK) == SS_ICON)
        box.icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
      else if (box.text.empty())
        box.text = textOf(child);
    }
    {
      const std::lock_guard lock(answerer.mutex_);
      answerer.answered_.push_back(box);
    }
    if (answerer.answer_ == Answer::PressEnter)
      ::PostMessageW(focus, WM_KEYDOWN, VK_RETURN,
                     static_cast<LPARAM>(1u | (::MapVirtualKeyW(VK_RETURN, MAPVK_VK_TO_VSC) << 16)));
    else
      ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
  }

  Answer answer_;
  DWORD thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<AnsweredWin32Box> answered_;
  std::set<HWND> seen_;
  std::thread watcher_;
};

}  // namespace kelvara::test
