// The yardstick of the side-by-side benchmark: the least a Qt 6 Widgets program can do that shows
// a countdown, one label whose text changes once a second.

#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QLabel label;
  label.setWindowTitle("MinimalLabel");
  label.setAlignment(Qt::AlignCenter);
  label.resize(414, 682);
  QFont font = label.font();
  font.setPixelSize(100);
  label.setFont(font);
  int left = 120 * 60;
  const auto show = [&] {
    label.setText(QString::asprintf("%03d:%02d", left / 60, left % 60));
    if (left > 0) --left;
  };
  show();
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, show);
  timer.start(1000);
  label.show();
  return QApplication::exec();
}
