#include "ui/qt/QtMainWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace kelvara::qt {

QtMainWindow::QtMainWindow()
    : textTimeLabel_(new QLabel("120:00", this)),
      editTimeLabel_(new QLabel("120", this)),
      textTime_(*textTimeLabel_),
      editTime_(*editTimeLabel_),
      timer1_(this),
      dialogs_(this) {
  setObjectName("Form_Main");
  setWindowTitle("Kelvara");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(414, 682);

  textTimeLabel_->setObjectName("Text_time");
  textTimeLabel_->setAlignment(Qt::AlignCenter);
  QFont font = textTimeLabel_->font();
  font.setPixelSize(100);
  textTimeLabel_->setFont(font);
  editTimeLabel_->setObjectName("Edit_time");
  editTimeLabel_->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(textTimeLabel_);
}

void QtMainWindow::showWindow() {
  // Another program may have unmapped or minimised the window behind Qt's back: Qt still counts
  // it as shown, and show() alone would not map it again.
  if (isMinimized())
    setWindowState(windowState() & ~Qt::WindowMinimized);
  else if (isVisible() && (windowHandle() == nullptr || !windowHandle()->isExposed()))
    hide();
  show();
  raise();
  activateWindow();
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (onClosed_) onClosed_();
}

}  // namespace kelvara::qt
