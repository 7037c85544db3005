#pragma once

#include <QLabel>

namespace kelvara::qt {

// The countdown: a text that changes every second over the window's picture. It paints its own
// rectangle whole, the picture behind it from the backdrop's copy at the window's size, so that a
// new text repaints this label alone and nothing beneath it.
class QtBackdrop;

class QtCountdownLabel : public QLabel {
 public:
  explicit QtCountdownLabel(QWidget* parent = nullptr);

  // What shows through the label.
  void setBackdrop(QtBackdrop* backdrop) { backdrop_ = backdrop; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QtBackdrop* backdrop_ = nullptr;
};

}  // namespace kelvara::qt
