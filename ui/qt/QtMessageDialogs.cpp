#include "ui/qt/QtMessageDialogs.h"

#include <QMessageBox>

namespace kelvara::qt {

void QtMessageDialogs::showMessage(const std::string& text, const std::string& caption,
                                   ui::MessageKind kind) {
  QMessageBox box(kind == ui::MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                  QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok, owner_);
  box.setObjectName("MessageBox");
  // The owner stays on top of every window; its messages must not open behind it.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace kelvara::qt
