/*
 * Sets up the tab bar once and gives the tabs a new width at each resize.
 */
#include "ui/qt/QtTabControl.h"

#include <QTabBar>

namespace kelvara::qt {

QtTabControl::QtTabControl(QWidget* parent) : QTabWidget(parent) {
  setTabPosition(QTabWidget::South);
  setDocumentMode(true);
  tabBar()->setExpanding(true);
  tabBar()->setDrawBase(false);
  tabBar()->setCursor(Qt::PointingHandCursor);
}

void QtTabControl::resizeEvent(QResizeEvent* event) {
  QTabWidget::resizeEvent(event);
  if (count() == 0) return;
  // The division rounds down: 400 pixels over 3 tabs give 133 each.
  tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { width: %1px; }").arg(width() / count()));
}

}  // namespace kelvara::qt
