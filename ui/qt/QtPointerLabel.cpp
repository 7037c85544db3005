/*
 * Passes presses and double-clicks to the stored handlers and accepts the events, so the parent
 * widget does not get them too.
 */
#include "ui/qt/QtPointerLabel.h"

#include <QMouseEvent>

namespace kelvara::qt {

void QtPointerLabel::mousePressEvent(QMouseEvent* event) {
  if (onMouseDown_) onMouseDown_();
  event->accept();
}

void QtPointerLabel::mouseDoubleClickEvent(QMouseEvent* event) {
  if (onDblClick_) onDblClick_();
  event->accept();
}

}  // namespace kelvara::qt
