#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <string>
#include <vector>

namespace kelvara::test {

struct AnsweredBox {
  std::string title;
  std::string text;
};

// Presses OK on every message box that opens while it lives, and remembers what they said.
class MessageBoxAnswerer {
 public:
  MessageBoxAnswerer() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      answered.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start();
  }

  std::vector<AnsweredBox> answered;

 private:
  QTimer timer_;
};

}  // namespace kelvara::test
