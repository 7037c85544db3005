#include "ui/qt/QtBackdrop.h"

#include <QImageReader>
#include <QPainter>

#include <utility>

namespace kelvara::qt {

QtBackdrop::QtBackdrop(QString resource, QWidget* parent) : QWidget(parent), resource_(std::move(resource)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  missing_ = !QImageReader(resource_).canRead();
  // Without its picture the window still has a face: the palette's.
  setAutoFillBackground(missing_);
}

const QPixmap& QtBackdrop::picture() {
  const qreal ratio = devicePixelRatio();
  const QSize wanted = size() * ratio;
  if (!missing_ && (scaled_.size() != wanted || scaled_.devicePixelRatio() != ratio)) {
    // Scaled as a label with scaled contents does it, so that the pixels stay the same.
    const QPixmap source(resource_);
    scaled_ =
        QPixmap::fromImage(source.toImage().scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaled_.setDevicePixelRatio(ratio);
  }
  return scaled_;
}

void QtBackdrop::paintEvent(QPaintEvent*) {
  const QPixmap& shown = picture();
  if (shown.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, shown);
}

}  // namespace kelvara::qt
