#pragma once

#include "platform/Shell.h"
#include "ui/controls/PointerControl.h"
#include "ui/controls/PopupControl.h"
#include "ui/controls/TabControl.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvara::test {

class FakeTabControl : public ui::TabControl {
 public:
  int activeTab() const override { return active; }
  void setActiveTab(int index) override { active = index; }

  int active = -1;
};

class FakePopupControl : public ui::PopupControl {
 public:
  void popup() override { open = true; }
  void close() override { open = false; }
  bool isOpen() const override { return open; }
  int width() const override { return width_; }
  void setWidth(int width) override { width_ = width; }

  bool open = false;

 private:
  int width_ = 0;
};

class FakePointerControl : public ui::PointerControl {
 public:
  void setOnMouseDown(std::function<void()> handler) override { onMouseDown_ = std::move(handler); }
  void setOnDblClick(std::function<void()> handler) override { onDblClick_ = std::move(handler); }

  void mouseDown() {
    if (onMouseDown_) onMouseDown_();
  }
  void dblClick() {
    if (onDblClick_) onDblClick_();
  }

 private:
  std::function<void()> onMouseDown_;
  std::function<void()> onDblClick_;
};

// Records what was opened; opens nothing.
class FakeShell : public platform::Shell {
 public:
  bool openDocument(const std::string& url) override {
    opened.push_back(url);
    return !fails;
  }

  std::vector<std::string> opened;
  bool fails = false;  // true: no program opens the document
};

}  // namespace kelvara::test
