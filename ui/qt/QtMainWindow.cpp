#include "ui/qt/QtMainWindow.h"

#include "ui/MainWindowTexts.h"
#include "ui/qt/QtBackdrop.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace kelvara::qt {

namespace texts = ui::texts;

namespace {

constexpr int kClientWidth = 414;
constexpr int kClientHeight = 682;
constexpr int kSideMargin = 18;
// Fields line up with the budget pop-up, which is 83 narrower than the window.
constexpr int kFieldMargin = 42;

const QColor kMainColour(0x00, 0x60, 0x9b);
const QColor kSecondaryColour(0x3a, 0x54, 0x64);

QString q(const char* text) {
  return QString::fromUtf8(text);
}

// The build's cut of Noto Serif CJK SC holds the window's characters only; a character it lacks
// comes from the whole face, next in the families.
void registerWindowFonts() {
  static const bool registered = [] {
    const QDir folder(QStringLiteral(":/kelvara/fonts"));
    for (const QString& file : folder.entryList(QDir::Files))
      QFontDatabase::addApplicationFont(folder.filePath(file));
    return true;
  }();
  (void)registered;
}

// "宋体" where the machine has it, else the CJK face fontconfig offers.
QFont windowFont(int pixelSize) {
  registerWindowFonts();
  QFont font;
  font.setFamilies({q("宋体"), "SimSun", "Kelvara Serif", "Noto Serif CJK SC", "Noto Sans CJK SC"});
  font.setPixelSize(pixelSize);
  return font;
}

void setColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

template <typename Label = QLabel>
Label* label(const char* name, const char* text, int pixelSize, const QColor& colour, QWidget* parent) {
  auto* widget = new Label(parent);
  widget->setText(q(text));
  widget->setObjectName(name);
  widget->setFont(windowFont(pixelSize));
  setColour(widget, colour);
  return widget;
}

QtEdit* passwordField(const char* name, const char* prompt, QWidget* parent) {
  auto* edit = new QtEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(q(prompt));
  edit->setDigitsOnly(texts::kPasswordLength, true);
  edit->setFont(windowFont(16));
  edit->setMinimumHeight(44);
  return edit;
}

QtButton* button(const char* name, const char* text, int pixelSize, QWidget* parent) {
  auto* widget = new QtButton(q(text), parent);
  widget->setObjectName(name);
  widget->setFont(windowFont(pixelSize));
  setColour(widget, kMainColour);
  return widget;
}

QVBoxLayout* pageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(kFieldMargin, 12, kFieldMargin, 0);
  layout->setSpacing(8);
  return layout;
}

QPixmap picture(const char* resource) {
  QPixmap pixmap(resource);
  pixmap.setDevicePixelRatio(2);
  return pixmap;
}

}  // namespace

QtMainWindow::QtMainWindow()
    : list1_1Label_(label("List1_1", texts::List1_1, 15, kMainColour, nullptr)),
      textTimeLabel_(label<QtCountdownLabel>("Text_time", texts::Text_time, 100, kMainColour, nullptr)),
      list1_1_(*list1_1Label_),
      textTime_(*textTimeLabel_),
      memo1_(memo1Edit_),
      timer1_(this),
      dialogs_(this) {
  setObjectName("Form_Main");
  setWindowTitle(q(texts::kCaption));
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kClientWidth, kClientHeight);

  auto* back = new QtBackdrop(":/kelvara/background.png", this);
  back->setObjectName("Image_back");
  back->setGeometry(rect());
  textTimeLabel_->setBackdrop(back);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* top = new QWidget(this);
  top->setObjectName("Layout_top");
  top->setFixedHeight(50);
  auto* topLayout = new QHBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  imageLogo_ = new QtPointerLabel(top);
  imageLogo_->setObjectName("Image_logo");
  imageLogo_->setFixedSize(50, 50);
  imageLogo_->setAlignment(Qt::AlignCenter);
  imageLogo_->setPixmap(picture(":/kelvara/logo.png"));
  imageLogo_->setCursor(Qt::PointingHandCursor);
  textTitle_ = new QtPointerLabel(top);
  textTitle_->setObjectName("Text_title");
  textTitle_->setText(q(texts::Text_title));
  textTitle_->setFont(windowFont(20));
  textTitle_->setAlignment(Qt::AlignCenter);
  setColour(textTitle_, kMainColour);
  topLayout->addWidget(imageLogo_);
  topLayout->addWidget(textTitle_, 1);
  // Balances the logo so that the title sits in the middle of the window.
  topLayout->addSpacing(50);
  root->addWidget(top);

  tabs_ = new QtTabControl(this);
  tabs_->setObjectName("TabControl1");
  tabs_->setFont(windowFont(16));
  setColour(tabs_, kMainColour);
  tabs_->addTab(buildCountdownTab(), q(texts::TabItem1));
  tabs_->addTab(buildSettingsTab(), q(texts::TabItem2));
  tabs_->addTab(buildHelpTab(), q(texts::TabItem4));
  root->addWidget(tabs_, 1);

  QFile style(":/kelvara/style.qss");
  if (style.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(style.readAll()));
}

QWidget* QtMainWindow::buildCountdownTab() {
  auto* page = new QWidget;
  page->setObjectName("TabItem1");
  auto* pageColumn = new QVBoxLayout(page);
  pageColumn->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(kFieldMargin, 0, kFieldMargin, 0);
  layout->setSpacing(8);
  pageColumn->addLayout(layout, 1);

  list1_1Label_->setParent(page);
  list1_1Label_->setFixedHeight(50);
  layout->addWidget(list1_1Label_);

  textTimeLabel_->setParent(page);
  // A fixed size keeps a new text from asking the layouts above for room: the tab control would
  // repaint all of itself for it.
  textTimeLabel_->setFixedSize(kClientWidth - 2 * kFieldMargin, 200);
  textTimeLabel_->setAlignment(Qt::AlignCenter);
  layout->addWidget(textTimeLabel_);

  editCode_ = passwordField("Edit_code", texts::Edit_code_prompt, page);
  editCodeButton_ = button("Edit_code_Button", texts::Edit_code_Button, 15, page);
  editCode_->setEmbeddedButton(editCodeButton_);
  layout->addWidget(editCode_);

  buttonBegin_ = button("Button_begin", texts::Button_begin, 18, page);
  buttonBegin_->setMinimumHeight(44);
  layout->addWidget(buttonBegin_);
  layout->addStretch(1);

  auto* bottom = new QWidget(page);
  bottom->setObjectName("Layout_bottom");
  bottom->setFixedHeight(50);
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
  auto* attention = label("Text_attention", texts::Text_attention, 15, kSecondaryColour, bottom);
  attention->setWordWrap(true);
  attention->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  bottomLayout->addWidget(attention);
  pageColumn->addWidget(bottom);
  return page;
}

QWidget* QtMainWindow::buildSettingsTab() {
  auto* page = new QWidget;
  page->setObjectName("TabItem2");
  auto* layout = pageLayout(page);

  editCodeSet_ = passwordField("Edit_code_set", texts::Edit_code_set_prompt, page);
  layout->addWidget(editCodeSet_);

  auto* budgetCaption = label("List2_2", texts::List2_2, 15, kMainColour, page);
  budgetCaption->setFixedHeight(40);
  layout->addWidget(budgetCaption);

  editTime_ = new QtEdit(page);
  editTime_->setObjectName("Edit_time");
  editTime_->setDigitsOnly(texts::kBudgetLength, false);
  editTime_->setText(texts::Edit_time);
  editTime_->setReadOnly(true);
  editTime_->setFocusPolicy(Qt::NoFocus);
  editTime_->setFont(windowFont(100));
  editTime_->setFixedHeight(150);
  editTime_->setAlignment(Qt::AlignCenter);
  editTime_->setEnabled(false);
  setColour(editTime_, kMainColour);
  editTimeButton_ = button("Edit_time_Button", texts::Edit_time_Button, 16, editTime_);
  editTimeButton_->setTextRotated(true);
  editTime_->setEmbeddedButton(editTimeButton_);
  layout->addWidget(editTime_);

  popupMenu_ = new QtPopup(editTime_, -1, this);
  popupMenu_->setObjectName("Popup_menu");
  popupMenu_->setFixedHeight(355);
  popupMenu_->setAutoFillBackground(true);
  QPalette popupPalette = popupMenu_->palette();
  popupPalette.setColor(QPalette::Window, kMainColour);
  popupMenu_->setPalette(popupPalette);
  auto* list = new QWidget(popupMenu_);
  list->setObjectName("ListBox_menu");
  auto* popupLayout = new QVBoxLayout(popupMenu_);
  popupLayout->setContentsMargins(0, 2, 0, 2);
  popupLayout->addWidget(list);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  for (std::size_t i = 0; i < budgetItems_.size(); ++i) {
    const std::string name = "ListBox_menu" + std::to_string(i + 1);
    auto* item = button(name.c_str(), texts::ListBox_menu[i], 40, list);
    item->setFlat(true);
    item->setFixedHeight(50);
    setColour(item, QColor(0x93, 0xcb, 0xff, 0xe1));
    listLayout->addWidget(item);
    budgetItems_[i] = item;
  }

  auto* passwordCaption = label("List2_4", texts::List2_4, 15, kMainColour, page);
  passwordCaption->setFixedHeight(40);
  layout->addWidget(passwordCaption);

  editCodeNew1_ = passwordField("Edit_code_new1", texts::Edit_code_new1_prompt, page);
  editCodeNew1_->setEnabled(false);
  layout->addWidget(editCodeNew1_);
  editCodeNew2_ = passwordField("Edit_code_new2", texts::Edit_code_new2_prompt, page);
  editCodeNew2_->setEnabled(false);
  layout->addWidget(editCodeNew2_);

  buttonSave_ = button("Button_save", texts::Button_save, 18, page);
  buttonSave_->setMinimumHeight(44);
  buttonSave_->setEnabled(false);
  layout->addWidget(buttonSave_);
  layout->addStretch(1);
  return page;
}

QWidget* QtMainWindow::buildHelpTab() {
  auto* page = new QWidget;
  page->setObjectName("TabItem4");
  auto* layout = pageLayout(page);

  memo1Edit_ = new QPlainTextEdit(page);
  memo1Edit_->setObjectName("Memo1");
  memo1Edit_->setReadOnly(true);
  memo1Edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo1Edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo1Edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo1Edit_->setFrameShape(QFrame::NoFrame);
  memo1Edit_->setFont(windowFont(15));
  setColour(memo1Edit_, kSecondaryColour);
  layout->addWidget(memo1Edit_, 1);

  buttonMoresoft_ = button("Button_moresoft", texts::Button_moresoft, 16, page);
  buttonMoresoft_->setMinimumHeight(44);
  layout->addWidget(buttonMoresoft_);
  layout->addSpacing(8);
  return page;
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

void QtMainWindow::startMove() {
  if (QWindow* window = windowHandle()) window->startSystemMove();
}

void QtMainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownBefore_) return;
  shownBefore_ = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  if (onClosed_) onClosed_();
}

}  // namespace kelvara::qt
