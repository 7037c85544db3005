#pragma once

#include <QLabel>
#include <QPixmap>

namespace kelvara::qt {

// The countdown: a text that changes every second over the window's picture. It paints its own
// rectangle whole, the picture behind it from a copy kept per size, so that a new text repaints
// this label alone and nothing beneath it.
class QtCountdownLabel : public QLabel {
 public:
  explicit QtCountdownLabel(QWidget* parent = nullptr);

  // What shows through the label; drawn once per size.
  void setBackdrop(QWidget* backdrop) { backdrop_ = backdrop; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* backdrop_ = nullptr;
  QPixmap backdropCopy_;
};

}  // namespace kelvara::qt
