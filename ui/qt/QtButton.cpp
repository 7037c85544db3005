#include "ui/qt/QtButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace kelvara::qt {

QtButton::QtButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  connect(this, &QPushButton::clicked, this, [this] {
    if (onClick_) onClick_();
  });
}

void QtButton::paintEvent(QPaintEvent* event) {
  if (!rotated_) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QString caption = option.text;
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  painter.translate(width() / 2.0, height() / 2.0);
  painter.rotate(180);
  painter.translate(-width() / 2.0, -height() / 2.0);
  painter.drawText(rect(), Qt::AlignCenter, caption);
}

}  // namespace kelvara::qt
