#pragma once

#include "platform/NotifyArea.h"
#include "tests/support/FakeTimer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::test {

// Records every notify-icon call with a copy of its record; told to, it refuses them.
class FakeNotifyArea : public platform::NotifyArea {
 public:
  enum class Kind { Add, Modify, Delete };
  struct Call {
    Kind kind;
    platform::NotifyIconData data;
  };

  bool addIcon(const platform::NotifyIconData& data) override { return record(Kind::Add, data, refuseAdd); }
  bool modifyIcon(const platform::NotifyIconData& data) override {
    return record(Kind::Modify, data, refuseModify);
  }
  bool deleteIcon(const platform::NotifyIconData& data) override {
    return record(Kind::Delete, data, refuseDelete);
  }
  std::uint32_t recordSize() const override { return size; }

  platform::WindowHandle allocateUtilityWindow(platform::MessageHandler handler) override {
    const platform::WindowHandle window = nextWindow++;
    windows[window] = std::move(handler);
    return window;
  }
  void releaseUtilityWindow(platform::WindowHandle window) override {
    windows.erase(window);
    released.push_back(window);
  }
  std::uint32_t shellRestartMessage() const override { return restartMessage; }

  platform::IconHandle loadIcon(const std::string& resourceName) override {
    loadedIcons.push_back(resourceName);
    auto found = icons.find(resourceName);
    return found == icons.end() ? 0 : found->second;
  }

  platform::ScreenPoint cursorPos() const override { return cursor; }
  std::int16_t keyState(int virtualKey) const override {
    auto found = keys.find(virtualKey);
    return found == keys.end() ? std::int16_t{0} : found->second;
  }
  void pressKey(int virtualKey) { keys[virtualKey] = static_cast<std::int16_t>(-32767 - 1); }

  void bringMainWindowToFront() override { order.push_back("front"); }
  void processPendingMessages() override {
    order.push_back("pump");
    if (whilePumping) whilePumping();
  }

  std::unique_ptr<platform::Timer> createTimer() override {
    timers.push_back(std::make_shared<FakeTimer>());
    return std::make_unique<SharedTimer>(timers.back());
  }

  // Delivers a message to a utility window as the system would; returns its result.
  std::intptr_t send(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) {
    platform::WindowMessage m{message, wParam, lParam, 0};
    auto found = windows.find(window);
    if (found != windows.end()) {
      auto handler = found->second;
      handler(m);
    }
    return m.result;
  }

  std::vector<Kind> kinds() const {
    std::vector<Kind> result;
    for (const Call& call : calls)
      result.push_back(call.kind);
    return result;
  }
  std::size_t count(Kind kind) const {
    std::size_t n = 0;
    for (const Call& call : calls)
      n += call.kind == kind ? 1 : 0;
    return n;
  }
  const platform::NotifyIconData& last() const { return calls.back().data; }

  std::vector<Call> calls;
  bool refuseAdd = false;
  bool refuseModify = false;
  bool refuseDelete = false;
  std::uint32_t size = 956;
  std::uint32_t restartMessage = 0;
  std::map<std::string, platform::IconHandle> icons{{"MAINICON", 0x7001}};
  std::vector<std::string> loadedIcons;
  platform::ScreenPoint cursor{0, 0};
  std::map<int, std::int16_t> keys;
  std::vector<std::string> order;
  std::function<void()> whilePumping;
  std::map<platform::WindowHandle, platform::MessageHandler> windows;
  std::vector<platform::WindowHandle> released;
  platform::WindowHandle nextWindow = 0x2A0010;
  // Timers the component owns live on here, so that a test can fire them.
  std::vector<std::shared_ptr<FakeTimer>> timers;

 private:
  class SharedTimer : public platform::Timer {
   public:
    explicit SharedTimer(std::shared_ptr<FakeTimer> timer) : timer_(std::move(timer)) {}
    void setInterval(int milliseconds) override { timer_->setInterval(milliseconds); }
    int interval() const override { return timer_->interval(); }
    void setEnabled(bool enabled) override { timer_->setEnabled(enabled); }
    bool enabled() const override { return timer_->enabled(); }
    void setOnTimer(std::function<void()> handler) override { timer_->setOnTimer(std::move(handler)); }

   private:
    std::shared_ptr<FakeTimer> timer_;
  };

  bool record(Kind kind, const platform::NotifyIconData& data, bool refuse) {
    calls.push_back({kind, data});
    return !refuse;
  }
};

}  // namespace kelvara::test
