#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace kelvara::test {

struct AnsweredBox {
  std::string title;
  std::string text;
};

// Answers every message box that opens while it lives, and remembers what they said.
class MessageBoxAnswerer {
 public:
  enum class Answer {
    ClickOk,
    // Only the press of Enter, which closes the box; its release is the test's to send.
    PressEnter,
  };

  explicit MessageBoxAnswerer(Answer answer = Answer::ClickOk) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      answered.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
      if (answer == Answer::ClickOk)
        box->button(QMessageBox::Ok)->click();
      else
        QTest::keyPress(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key_Return);
    });
    timer_.start();
  }

  std::vector<AnsweredBox> answered;

 private:
  QTimer timer_;
};

}  // namespace kelvara::test
