#include "ui/qt/QtCountdownLabel.h"

#include "ui/qt/QtBackdrop.h"

#include <QPaintEvent>
#include <QPainter>

namespace kelvara::qt {

QtCountdownLabel::QtCountdownLabel(QWidget* parent) : QLabel(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool QtCountdownLabel::event(QEvent* event) {
  const bool handled = QLabel::event(event);
  // A style sheet's polish takes the attribute away; this label does paint every pixel.
  if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
    setAttribute(Qt::WA_OpaquePaintEvent);
  return handled;
}

void QtCountdownLabel::paintEvent(QPaintEvent* event) {
  if (backdrop_ != nullptr) {
    const QPixmap& picture = backdrop_->picture();
    const qreal ratio = picture.devicePixelRatio();
    const QRect area = event->rect();
    const QPoint offset = mapTo(window(), QPoint()) - backdrop_->mapTo(window(), QPoint());
    const QRectF source(QPointF(area.topLeft() + offset) * ratio, QSizeF(area.size()) * ratio);
    QPainter painter(this);
    // The window is cleared to transparent under a repaint: the copy replaces it as is.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (picture.isNull())
      painter.fillRect(area, backdrop_->palette().window());
    else
      painter.drawPixmap(QRectF(area), picture, source);
  }
  QLabel::paintEvent(event);
}

}  // namespace kelvara::qt
