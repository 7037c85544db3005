#include "ui/qt/QtPopupMenu.h"

#include <QAction>
#include <QTimer>

#include <cmath>

namespace kelvara::qt {

QtPopupMenu::QtPopupMenu() {
  menu_.setObjectName("PopupMenu1");
}

void QtPopupMenu::popup(double x, double y) {
  menu_.popup(QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))));
}

void QtPopupMenu::addItem(const std::string& caption, std::function<void()> onClick) {
  QAction* action = menu_.addAction(QString::fromStdString(caption));
  // After the menu has closed, as on Windows, where the choice comes back once the menu is gone:
  // a handler that shows a box must not show it under the closing menu.
  QObject::connect(action, &QAction::triggered, &menu_,
                   [this, onClick = std::move(onClick)] { QTimer::singleShot(0, &menu_, onClick); });
}

}  // namespace kelvara::qt
