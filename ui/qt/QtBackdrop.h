#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace kelvara::qt {

// The window's picture, scaled to the widget's size once per size. Only the scaled copy is kept:
// the picture as drawn (twice the window's size) holds 4.5 MB, a label showing it twice that.
class QtBackdrop : public QWidget {
 public:
  QtBackdrop(QString resource, QWidget* parent);

  // The picture at this widget's size and pixel ratio; null when the resource is missing.
  const QPixmap& picture();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString resource_;
  QPixmap scaled_;
  bool missing_ = false;
};

}  // namespace kelvara::qt
