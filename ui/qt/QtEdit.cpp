#include "ui/qt/QtEdit.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace kelvara::qt {

namespace {

bool isEnter(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Windows key codes, which the handlers compare with: digits and letters are their ASCII codes.
int keyCode(const QKeyEvent* event) {
  if (isEnter(event)) return ui::kEnterKey;
  return event->key() & 0xffff;
}

}  // namespace

QtEdit::QtEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, [this] { events_.userEdited(); });
}

void QtEdit::setDigitsOnly(int maxDigits, bool masked) {
  setMaxLength(maxDigits);
  setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), this));
  setInputMethodHints(Qt::ImhDigitsOnly);
  if (masked) setEchoMode(QLineEdit::Password);
}

void QtEdit::setEmbeddedButton(QAbstractButton* button) {
  button_ = button;
  button_->setParent(this);
  button_->setCursor(Qt::PointingHandCursor);
  button_->setFocusPolicy(Qt::NoFocus);
  placeButton();
}

void QtEdit::setText(const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (value == QLineEdit::text()) return;
  QLineEdit::setText(value);
  events_.programChangedText();
}

void QtEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  if (isEnter(event) && !event->isAutoRepeat()) events_.enterPressed();
}

void QtEdit::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  if (!event->isAutoRepeat()) events_.keyReleased(keyCode(event));
}

void QtEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // A pop-up or a message box taking the focus for a moment is not leaving the field.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
    events_.focusLent();
  else
    events_.focusLost();
}

void QtEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  placeButton();
}

void QtEdit::placeButton() {
  if (button_ == nullptr) return;
  const int margin = 6;
  const int buttonHeight = std::min(height() - 2 * margin, 40);
  const int buttonWidth = std::max(button_->sizeHint().width() + 8, buttonHeight);
  button_->setGeometry(width() - buttonWidth - margin, (height() - buttonHeight) / 2, buttonWidth,
                       buttonHeight);
  // Centred text stays centred: the button's room is kept on both sides.
  const int room = buttonWidth + margin;
  setTextMargins(alignment() & Qt::AlignHCenter ? room : 0, 0, room, 0);
}

}  // namespace kelvara::qt
