/*
 * Passes timeouts to the handler set at that moment, and ignores a repeated enable, as start()
 * would begin the interval again.
 */
#include "ui/qt/QtTimer.h"

namespace kelvara::qt {

QtTimer::QtTimer(QObject* parent) : timer_(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (handler_) handler_();
  });
}

void QtTimer::setEnabled(bool enabled) {
  if (enabled == timer_.isActive()) return;
  if (enabled)
    timer_.start();
  else
    timer_.stop();
}

}  // namespace kelvara::qt
