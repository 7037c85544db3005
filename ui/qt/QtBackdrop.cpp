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
    // Read as an image: a pixmap read from a file stays in the process's pixmap cache. Scaled as
    // a label with scaled contents scales its pixmap, so that the pixels stay the same.
    const QImage source = QImage(resource_).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled_ = QPixmap::fromImage(source.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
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
