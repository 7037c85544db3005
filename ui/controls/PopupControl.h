#pragma once

namespace kelvara::ui {

// A pop-up anchored to a control; it closes itself when the user clicks elsewhere.
class PopupControl {
 public:
  virtual ~PopupControl() = default;
  virtual void popup() = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual int width() const = 0;
  virtual void setWidth(int width) = 0;
};

}  // namespace kelvara::ui
