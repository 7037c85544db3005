#pragma once

#include "ui/controls/PopupControl.h"

#include <QFrame>

namespace kelvara::qt {

// A pop-up that opens just below its anchor and closes when the user clicks elsewhere.
class QtPopup : public QFrame, public ui::PopupControl {
 public:
  QtPopup(QWidget* anchor, int verticalOffset, QWidget* parent);

  void popup() override;
  void close() override { hide(); }
  bool isOpen() const override { return isVisible(); }
  int width() const override { return QFrame::width(); }
  void setWidth(int width) override { setFixedWidth(width); }

 private:
  QWidget* anchor_;
  int verticalOffset_;
};

}  // namespace kelvara::qt
