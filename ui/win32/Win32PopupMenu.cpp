/*
 * Runs the tray menu synchronously: popup() blocks until the menu closes, then calls the chosen
 * item's handler itself instead of having a command message sent.
 */
#include "ui/win32/Win32PopupMenu.h"

#include "platform/win32/WideText.h"

#include <cmath>
#include <stdexcept>

namespace kelvara::win32 {

Win32PopupMenu::Win32PopupMenu() : menu_(::CreatePopupMenu()) {
  if (menu_ == nullptr) throw std::runtime_error("The tray icon's menu could not be created");
}

Win32PopupMenu::~Win32PopupMenu() {
  ::DestroyMenu(menu_);
}

void Win32PopupMenu::popup(double x, double y) {
  if (owner_ == nullptr) return;
  const BOOL chosen = ::TrackPopupMenu(menu_, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                       static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), 0,
                                       owner_, nullptr);
  // Without a message after it, a second right click on the icon may open no menu (Q135788).
  ::PostMessageW(owner_, WM_NULL, 0, 0);
  // Zero means that nothing was chosen. Id 3 leads to handlers_[2].
  if (chosen <= 0 || static_cast<std::size_t>(chosen) > handlers_.size()) return;
  // Copied, since a handler that adds an item may reallocate the vector while it runs.
  const auto handler = handlers_[static_cast<std::size_t>(chosen) - 1];
  if (handler) handler();
}

void Win32PopupMenu::addItem(const std::string& caption, std::function<void()> onClick) {
  // Stored first, so that size() is the new item's id: the first gets 1 and 0 stays free for
  // "nothing chosen".
  handlers_.push_back(std::move(onClick));
  ::AppendMenuW(menu_, MF_STRING, handlers_.size(), platform::toWide(caption).c_str());
}

}  // namespace kelvara::win32
