/*
 * Works out the position from the anchor at each opening, so the pop-up follows a window that has
 * been moved.
 */
#include "ui/qt/QtPopup.h"

namespace kelvara::qt {

QtPopup::QtPopup(QWidget* anchor, int verticalOffset, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), anchor_(anchor), verticalOffset_(verticalOffset) {}

void QtPopup::popup() {
  move(anchor_->mapToGlobal(QPoint(0, anchor_->height() + verticalOffset_)));
  show();
  raise();
}

}  // namespace kelvara::qt
