#include "ui/qt/QtMessageDialogs.h"

#include <QMessageBox>

namespace kelvara::qt {

void QtMessageDialogs::open(const std::string& text, const std::string& caption, ui::MessageKind kind,
                            std::function<void()> closed) {
  auto* box =
      new QMessageBox(kind == ui::MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                      QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok, owner_);
  box->setObjectName("MessageBox");
  box->setAttribute(Qt::WA_DeleteOnClose);
  // The owner stays on top of every window; its messages must not open behind it.
  box->setWindowFlag(Qt::WindowStaysOnTopHint);
  if (closed) QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] { closed(); });
  box->open();
}

}  // namespace kelvara::qt
