/*
 * Checks the tray wrapper and its timer against the real Win32 API. The record tests need no
 * window: they fill a NotifyIconData and compare the NOTIFYICONDATAW built from it. The window and
 * timer tests depend on the thread's message queue, so they call processPendingMessages before
 * they look at what their callbacks stored.
 */
#include "platform/win32/WideText.h"
#include "platform/win32/Win32NotifyArea.h"
#include "platform/win32/Win32Timer.h"
#include "tests/win32/IconSize.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::test {
namespace {

using platform::NotifyIconData;
using platform::toWide;
using platform::Win32NotifyArea;

std::wstring repeated(const std::wstring& piece, std::size_t times) {
  std::wstring text;
  for (std::size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

TEST(Win32NotifyArea, TheRecordCarriesEveryMemberAndCutsTextsToTheirBuffers) {
  NotifyIconData data;
  data.size = 956;
  data.window = 0x1234;
  data.id = 7;
  data.flags = platform::nif::Message | platform::nif::Icon | platform::nif::Tip | platform::nif::Info;
  data.callbackMessage = 1320;
  data.icon = 0x5678;
  data.tip = "剩余时间 1:00";
  // szInfo holds 256 units, so 300 letters are cut to 255 and the closing zero still fits.
  data.info = std::string(300, 'i');
  // szInfoTitle holds 64 units, 63 besides the zero. The 62 letters leave room for one, and the
  // emoji needs two.
  data.infoTitle = std::string(62, 't') + "😀";  // the pair does not fit: no half of it is kept
  data.timeout = 3000;
  data.infoFlags = 1;
  const NOTIFYICONDATAW record = Win32NotifyArea::record(data);
  EXPECT_EQ(record.cbSize, 956u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.hWnd), 0x1234u);
  EXPECT_EQ(record.uID, 7u);
  EXPECT_EQ(record.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO));
  EXPECT_EQ(record.uCallbackMessage, 1320u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record.hIcon), 0x5678u);
  EXPECT_EQ(std::wstring(record.szTip), toWide("剩余时间 1:00"));
  EXPECT_EQ(std::wstring(record.szInfo), repeated(L"i", 255));
  EXPECT_EQ(std::wstring(record.szInfoTitle), repeated(L"t", 62));
  EXPECT_EQ(record.uTimeout, 3000u);
  EXPECT_EQ(record.uVersion, 3000u) << "timeout and version share their place";
  EXPECT_EQ(record.dwInfoFlags, 1u);

  // szTip holds 128 units: 127 letters and the zero.
  data.tip = std::string(200, 'x');
  EXPECT_EQ(std::wstring(Win32NotifyArea::record(data).szTip), repeated(L"x", 127));
}

TEST(Win32NotifyArea, TheRecordSizeFollowsTheWindowsVersion) {
  // The shell tells the layout by cbSize, so a system before version 6 gets the shorter size that
  // ends before the balloon icon.
  EXPECT_EQ(Win32NotifyArea::recordSizeFor(5), static_cast<std::uint32_t>(NOTIFYICONDATAW_V3_SIZE));
  EXPECT_EQ(Win32NotifyArea::recordSizeFor(6), sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(Win32NotifyArea::recordSizeFor(10), sizeof(NOTIFYICONDATAW));
  // Wine reports a version from 6 on.
  EXPECT_EQ(Win32NotifyArea().recordSize(), sizeof(NOTIFYICONDATAW));
}

TEST(Win32NotifyArea, TheUtilityWindowForwardsEveryMessageToItsHandler) {
  Win32NotifyArea area;
  std::vector<platform::WindowMessage> seen;
  const platform::WindowHandle window = area.allocateUtilityWindow([&seen](platform::WindowMessage& message) {
    if (message.message == 1320 || message.message == WM_QUERYENDSESSION) {
      // The handler gets the message by reference, and the result it writes is what SendMessageW
      // returns further down.
      message.result = 42;
      seen.push_back(message);
    }
  });
  ASSERT_NE(window, 0u);
  const HWND hwnd = reinterpret_cast<HWND>(window);
  EXPECT_FALSE(::IsWindowVisible(hwnd));
  EXPECT_EQ(::GetParent(hwnd), nullptr) << "a message-only window misses the broadcasts";

  // A posted message waits in the queue until the pump runs; a sent one reaches the window
  // procedure at once.
  ASSERT_TRUE(::PostMessageW(hwnd, 1320, 7, WM_LBUTTONUP));
  area.processPendingMessages();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, 7u);
  EXPECT_EQ(seen[0].lParam, WM_LBUTTONUP);
  EXPECT_EQ(::SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), 42);

  EXPECT_GE(area.shellRestartMessage(), 0xC000u) << "TaskbarCreated is a registered message";
  // Registering the same string again gives the same number for the whole session, so the two
  // values must match.
  EXPECT_EQ(area.shellRestartMessage(), ::RegisterWindowMessageW(L"TaskbarCreated"));

  area.releaseUtilityWindow(window);
  EXPECT_FALSE(::IsWindow(hwnd));
}

// The unit tests have no icon resource; the window's tests load the program's own.
TEST(Win32NotifyArea, AMissingIconResourceFallsBackToTheApplicationIconAtTheTraysSize) {
  Win32NotifyArea area;
  const auto icon = reinterpret_cast<HICON>(area.loadIcon("MAINICON"));
  const int width = ::GetSystemMetrics(SM_CXSMICON);
  const int height = ::GetSystemMetrics(SM_CYSMICON);
  // With LR_SHARED the system hands out its cached icon, so the handles themselves can be compared
  // and neither is destroyed here.
  EXPECT_EQ(icon, ::LoadImageW(nullptr, IDI_APPLICATION, IMAGE_ICON, width, height, LR_SHARED));
  const SIZE size = iconSize(icon);
  EXPECT_EQ(size.cx, width);
  EXPECT_EQ(size.cy, height);
}

TEST(Win32Timer, FiresThroughTheMessageLoopWhileEnabled) {
  Win32NotifyArea area;
  const auto timer = area.createTimer();
  int fired = 0;
  timer->setOnTimer([&fired] { ++fired; });
  timer->setInterval(10);
  area.processPendingMessages();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  area.processPendingMessages();
  EXPECT_EQ(fired, 0) << "a disabled timer fired";

  timer->setEnabled(true);
  // Waits for two ticks, which shows that the timer repeats. 200 rounds of 10 ms allow about 2 s
  // on a busy machine.
  for (int i = 0; i < 200 && fired < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    area.processPendingMessages();
  }
  EXPECT_GE(fired, 2);
  timer->setEnabled(false);
  // The count is taken after switching off and before the next pump, so a tick still in the queue
  // would show as well.
  const int before = fired;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  area.processPendingMessages();
  EXPECT_EQ(fired, before) << "a disabled timer fired";
}

}  // namespace
}  // namespace kelvara::test
