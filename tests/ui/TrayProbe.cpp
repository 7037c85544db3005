// A notification-area icon over the real Qt layer, driven line by line from standard input, its
// events written to standard output: what the tray host test needs from a program.
//
//   hint TEXT | show | hide | balloon TITLE|TEXT | quit
#include "ui/TrayIcon/TTrayIcon.h"
#include "ui/qt/QtNotifyArea.h"

#include <QApplication>
#include <QSocketNotifier>

#include <iostream>
#include <string>

namespace {

const char* name(kelvara::ui::MouseButton button) {
  switch (button) {
    case kelvara::ui::MouseButton::Left:
      return "left";
    case kelvara::ui::MouseButton::Right:
      return "right";
    case kelvara::ui::MouseButton::Middle:
      return "middle";
  }
  return "?";
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Kelvara");
  QApplication::setQuitOnLastWindowClosed(false);

  kelvara::qt::QtNotifyArea area(std::cerr);
  kelvara::ui::TTrayIcon tray(area, "Kelvara");
  using kelvara::ui::TTrayIcon;
  tray.setOnClick([](TTrayIcon&) { say("click"); });
  tray.setOnDblClick([](TTrayIcon&) { say("dblclick"); });
  tray.setOnBalloonClick([](TTrayIcon&) { say("balloonclick"); });
  tray.setOnMouseDown([](TTrayIcon&, kelvara::ui::MouseButton button, kelvara::ui::ShiftState, double,
                         double) { say(std::string("down ") + name(button)); });
  tray.setOnMouseUp([](TTrayIcon&, kelvara::ui::MouseButton button, kelvara::ui::ShiftState, double, double) {
    say(std::string("up ") + name(button));
  });

  const auto run = [&](const std::string& line) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "hint") {
      tray.setHint(argument);
    } else if (command == "show") {
      tray.setVisible(true);
    } else if (command == "hide") {
      tray.setVisible(false);
    } else if (command == "balloon") {
      const auto bar = argument.find('|');
      tray.setBalloonTitle(argument.substr(0, bar));
      tray.setBalloonHint(bar == std::string::npos ? "" : argument.substr(bar + 1));
      tray.ShowBalloonHint();
    } else {
      say("unknown " + command);
      return;
    }
    say("ok " + command);
  };

  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    // Lines already read into the stream's buffer raise no further notice.
    do {
      std::string line;
      if (!std::getline(std::cin, line) || line == "quit") {
        input.setEnabled(false);
        QApplication::quit();
        return;
      }
      run(line);
    } while (std::cin.rdbuf()->in_avail() > 0);
  });

  say("ready");
  const int status = QApplication::exec();
  tray.setVisible(false);
  return status;
}
