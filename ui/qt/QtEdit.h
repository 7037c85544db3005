#pragma once

#include "ui/controls/EditControl.h"
#include "ui/controls/EditEvents.h"

#include <QLineEdit>

class QAbstractButton;

namespace kelvara::qt {

// A line edit whose events follow the shared edit-field rules. It may hold one button at its
// right end, inside the frame.
class QtEdit : public QLineEdit, public ui::EditControl {
 public:
  explicit QtEdit(QWidget* parent = nullptr);

  // Masked digits, at most maxDigits of them.
  void setDigitsOnly(int maxDigits, bool masked);
  void setEmbeddedButton(QAbstractButton* button);

  std::string text() const override { return QLineEdit::text().toStdString(); }
  void setText(const std::string& text) override;
  bool enabled() const override { return isEnabled(); }
  void setEnabled(bool enabled) override { QLineEdit::setEnabled(enabled); }
  void setFocus() override { QLineEdit::setFocus(Qt::OtherFocusReason); }
  void setOnChange(std::function<void()> handler) override { events_.onChange = std::move(handler); }
  void setOnExit(std::function<void()> handler) override { events_.onExit = std::move(handler); }
  void setOnKeyUp(std::function<void(int)> handler) override { events_.onKeyUp = std::move(handler); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeButton();

  ui::EditEvents events_;
  QAbstractButton* button_ = nullptr;
};

}  // namespace kelvara::qt
