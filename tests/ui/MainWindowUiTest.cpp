#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "platform/Utf8Path.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/PlatformFixture.h"
#include "ui/TForm_Main.h"
#include "ui/qt/QtMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

namespace kelvara::test {
namespace {

// The real Qt window and the shared behaviour over recording platform services.
class MainWindowUi : public ::testing::Test, public PlatformFixture {
 protected:
  void SetUp() override {
    window = std::make_unique<qt::QtMainWindow>();
    form = std::make_unique<ui::TForm_Main>(*window, services(), settings, errors);
    form->FormCreate();
    // The test ticks by hand: the real timer must not add a second to a slow test.
    window->Timer1().setInterval(24 * 3600 * 1000);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void TearDown() override {
    form->FormDestroy();
    form.reset();
    window.reset();
  }

  template <typename T = QWidget>
  T* find(const char* name) {
    auto* widget = window->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString text(const char* name) {
    if (auto* label = window->findChild<QLabel*>(name)) return label->text();
    if (auto* edit = window->findChild<QLineEdit*>(name)) return edit->text();
    if (auto* button = window->findChild<QPushButton*>(name)) return button->text();
    ADD_FAILURE() << "no text control " << name;
    return {};
  }
  void typeInto(const char* name, const QString& keys) {
    auto* edit = find<QLineEdit>(name);
    edit->setFocus();
    QTest::keyClicks(edit, keys);
  }
  void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
  void showTab(int index) { find<QTabWidget>("TabControl1")->setCurrentIndex(index); }
  void tick() {
    elapsed.advance(1000);
    form->clock().Timer1Timer();
  }
  // Boxes open without a loop of their own; the answerer presses OK once events run.
  void waitForAnswers(const MessageBoxAnswerer& boxes, std::size_t count) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.answered.size() >= count; }, 5000)) << count << " boxes";
  }

  std::unique_ptr<qt::QtMainWindow> window;
  std::unique_ptr<ui::TForm_Main> form;
  QTimer fastForward;
};

TEST_F(MainWindowUi, TheWindowHasItsShapeAndControls) {
  EXPECT_EQ(window->size(), QSize(414, 682));
  EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowTitle(), "Kelvara");

  struct Expected {
    const char* name;
    const char* text;
  };
  for (const auto& [name, expected] : std::initializer_list<Expected>{
           {"Text_title", "Kelvara"},
           {"List1_1", "距离今天关机时间还有(分:秒)："},
           {"Text_time", "120:00"},
           {"Edit_code_Button", "暂停"},
           {"Button_begin", "开始倒计时"},
           {"List2_2", "关机时间(分)："},
           {"Edit_time", "120"},
           {"Edit_time_Button", "▲"},
           {"List2_4", "设置新密码："},
           {"Button_save", "保存"},
           {"Button_moresoft", "更多我的软件 →"},
           {"Text_attention",
            "注意：当天关机时间是累计的，重启也不会失效。请及时保存你的工作，本程序到时将强制关机。"}})
    EXPECT_EQ(text(name).toStdString(), expected) << name;
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(
        text(("ListBox_menu" + std::to_string(i + 1)).c_str()).toStdString(),
        std::vector<std::string>({"30", "45", "60", "75", "90", "105", "120"})[static_cast<std::size_t>(i)]);
  for (const auto& [name, prompt] : std::initializer_list<Expected>{{"Edit_code", "在这输入密码停止关机"},
                                                                    {"Edit_code_set", "在这输入密码开启设置"},
                                                                    {"Edit_code_new1", "在这输入新密码"},
                                                                    {"Edit_code_new2", "再次输入新密码"}}) {
    auto* edit = find<QLineEdit>(name);
    EXPECT_EQ(edit->placeholderText().toStdString(), prompt);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password) << name;
  }
  EXPECT_EQ(find<QLabel>("Text_time")->font().pixelSize(), 100);
  EXPECT_EQ(find<QLabel>("Text_time")->height(), 200);
  EXPECT_EQ(find<QWidget>("Layout_top")->height(), 50);
  EXPECT_EQ(find<QWidget>("Popup_menu")->height(), 355);
  EXPECT_EQ(find<QWidget>("Popup_menu")->width(), 414 - 83);
  EXPECT_EQ(find<QPlainTextEdit>("Memo1")->toPlainText().toStdString(),
            "概述\n本软件用途：防止少儿长时间使用电脑。\n\n初始密码\n580917\n\n版本\n2.1");

  auto* tabs = find<QTabWidget>("TabControl1");
  EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
  EXPECT_EQ(tabs->currentIndex(), 0);
  ASSERT_EQ(tabs->count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tabs->tabBar()->tabRect(i).width(), 138) << "the tabs share the width";
    EXPECT_EQ(tabs->tabBar()->tabRect(i).height(), 36);
  }
  EXPECT_EQ(tabs->tabText(0).toStdString(), "倒计时");
  EXPECT_EQ(tabs->tabText(1).toStdString(), "设置");
  EXPECT_EQ(tabs->tabText(2).toStdString(), "帮助");
}

// The build cuts the window's face down to the window's characters; whatever else a field or a text
// comes to hold must still be drawn, from the whole face.
TEST_F(MainWindowUi, TheTextsUseTheCutFaceAndOtherCharactersTheWholeOne) {
  if (QDir(":/kelvara/fonts").isEmpty()) GTEST_SKIP() << "this build has no cut face";
  const QFont font = find<QLabel>("Text_time")->font();
  EXPECT_EQ(QFontInfo(font).family(), "Kelvara Serif");
  const QRawFont cut = QRawFont::fromFont(font);
  for (const char32_t character : {U'0', U':', U'关', U'机', U'\u25cf'})
    EXPECT_TRUE(cut.supportsCharacter(character)) << static_cast<unsigned>(character);
  constexpr char32_t kNotInTheTexts = U'鑫';
  EXPECT_FALSE(cut.supportsCharacter(kNotInTheTexts));
  EXPECT_TRUE(QFontMetrics(font).inFontUcs4(kNotInTheTexts));
}

TEST_F(MainWindowUi, PasswordFieldsTakeAtMostEightDigits) {
  struct Case {
    const char* typed;
    const char* kept;
  };
  for (const auto& c : {Case{"+12", "12"}, Case{"1,234", "1234"}, Case{"12ab34", "1234"},
                        Case{"0123456789", "01234567"}, Case{"-5 6", "56"}}) {
    auto* edit = find<QLineEdit>("Edit_code");
    edit->clear();
    typeInto("Edit_code", c.typed);
    EXPECT_EQ(edit->text().toStdString(), c.kept) << c.typed;
  }
  auto* budget = find<QLineEdit>("Edit_time");
  EXPECT_TRUE(budget->isReadOnly());
  EXPECT_EQ(budget->focusPolicy(), Qt::NoFocus);
  EXPECT_FALSE(budget->isEnabled());
  EXPECT_EQ(budget->maxLength(), 3);
}

TEST_F(MainWindowUi, PausingAndResumingThroughTheWindow) {
  MessageBoxAnswerer boxes;
  tick();
  typeInto("Edit_code", "123");
  click("Edit_code_Button");
  waitForAnswers(boxes, 1);
  ASSERT_EQ(boxes.answered.size(), 1u);
  EXPECT_EQ(boxes.answered[0].title, "错误");
  EXPECT_EQ(boxes.answered[0].text, "密码错了！\n\ro*~*o");
  EXPECT_TRUE(window->Timer1().enabled());

  find<QLineEdit>("Edit_code")->clear();
  typeInto("Edit_code", "580917");
  QTest::keyClick(find<QLineEdit>("Edit_code"), Qt::Key_Return);
  EXPECT_FALSE(window->Timer1().enabled());
  EXPECT_EQ(form->statusText(), "Kelvara已暂停");
  EXPECT_EQ(text("Text_time").toStdString(), "119:59");
  EXPECT_EQ(storeFile().row()[4], "119:59");

  click("Button_begin");
  EXPECT_TRUE(window->Timer1().enabled());
  EXPECT_EQ(text("Edit_code"), "");
}

// Where the guard holds the password, a try too soon after the child's guesses gets a box of its
// own: how long to wait, and that the parent's other ways are not held up.
TEST_F(MainWindowUi, ATryTooSoonSaysHowLongToWait) {
  storeFile().exec("update SetTable set Code='guard$5f1c9e02'");
  form->store().Act_getdata();
  guard.answer = platform::GuardAnswer::TooSoon;
  guard.waitSeconds = 42;
  MessageBoxAnswerer boxes;
  typeInto("Edit_code", "580917");
  click("Edit_code_Button");
  waitForAnswers(boxes, 1);
  ASSERT_EQ(boxes.answered.size(), 1u);
  EXPECT_EQ(boxes.answered[0].title, "提示");
  EXPECT_EQ(boxes.answered[0].text,
            "密码错误次数过多，请在 42 秒后再试。家长的 kelvara 命令、家长自己的账户和手机不受影响。");
  EXPECT_TRUE(window->Timer1().enabled());

  guard.answer = platform::GuardAnswer::Accepted;
  QTest::keyClick(find<QLineEdit>("Edit_code"), Qt::Key_Return);
  EXPECT_FALSE(window->Timer1().enabled()) << "once the wait is over, the password pauses";
  EXPECT_EQ(boxes.answered.size(), 1u);
}

// The box closes on the press of Enter; the release then reaches the field, which has the
// focus again, and must not count as Enter there.
TEST_F(MainWindowUi, TheEnterThatClosesTheWrongPasswordBoxDoesNotOpenItAgain) {
  MessageBoxAnswerer boxes(MessageBoxAnswerer::Answer::PressEnter);
  typeInto("Edit_code", "123");
  auto* edit = find<QLineEdit>("Edit_code");
  QTest::keyPress(edit, Qt::Key_Return);
  QTest::keyRelease(edit, Qt::Key_Return);
  waitForAnswers(boxes, 1);
  ASSERT_EQ(boxes.answered.size(), 1u);
  EXPECT_EQ(boxes.answered[0].text, "密码错了！\n\ro*~*o");
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, 5000));
  // As a window manager does, the window is active again and the field has the focus back.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_EQ(QApplication::focusWidget(), edit);
  QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
  QTest::qWait(100);
  EXPECT_EQ(boxes.answered.size(), 1u) << "the release of the box's Enter opened it again";

  QTest::keyClick(edit, Qt::Key_Return);
  waitForAnswers(boxes, 2);
  EXPECT_EQ(boxes.answered.size(), 2u) << "a whole Enter in the field still counts";
  EXPECT_TRUE(window->Timer1().enabled());
}

TEST_F(MainWindowUi, UnlockingPickingAndSavingThroughTheWindow) {
  MessageBoxAnswerer boxes;
  showTab(1);
  typeInto("Edit_code_set", "580917");
  QTest::keyClick(find<QLineEdit>("Edit_code_set"), Qt::Key_Tab);
  ASSERT_TRUE(find<QLineEdit>("Edit_time")->isEnabled()) << "leaving the field ran the check";
  EXPECT_TRUE(find<QLineEdit>("Edit_code_new1")->isEnabled());
  EXPECT_TRUE(find<QPushButton>("Button_save")->isEnabled());

  click("Edit_time_Button");
  auto* popup = find<QWidget>("Popup_menu");
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->pos().y(), find<QWidget>("Edit_time")->mapToGlobal(QPoint(0, 150 - 1)).y());
  click("ListBox_menu2");
  EXPECT_FALSE(popup->isVisible());
  EXPECT_EQ(text("Edit_time"), "45");

  typeInto("Edit_code_new1", "0123");
  QTest::keyClick(find<QLineEdit>("Edit_code_new1"), Qt::Key_Return);
  EXPECT_TRUE(find<QLineEdit>("Edit_code_new2")->hasFocus());
  typeInto("Edit_code_new2", "0124");
  click("Button_save");
  waitForAnswers(boxes, 1);
  ASSERT_EQ(boxes.answered.size(), 1u);
  EXPECT_EQ(boxes.answered[0].text, "新密码两次输入不相同，再试试！");
  EXPECT_EQ(text("Edit_code_new2"), "");

  typeInto("Edit_code_new2", "0123");
  click("Button_save");
  waitForAnswers(boxes, 2);
  ASSERT_EQ(boxes.answered.size(), 2u);
  EXPECT_EQ(boxes.answered[1].title, "提示");
  EXPECT_EQ(boxes.answered[1].text, "设置已保存！\n\r关机倒计时重新开始了……\"o~o\"");
  const auto row = storeFile().row();
  EXPECT_EQ(row[3], "045:00");
  EXPECT_EQ(row[4], "045:00");
  EXPECT_TRUE(PasswordHash(crypto).verify("0123", row[2]));
  EXPECT_EQ(text("Text_time"), "045:00");
  EXPECT_FALSE(find<QLineEdit>("Edit_time")->isEnabled());
  EXPECT_FALSE(find<QPushButton>("Button_save")->isEnabled());
  EXPECT_EQ(find<QTabWidget>("TabControl1")->currentIndex(), 0);
  EXPECT_TRUE(window->Timer1().enabled());
}

TEST_F(MainWindowUi, TheLogoHidesTheWindowAndTheClockShowsItAgain) {
  QTest::mouseDClick(find<QWidget>("Image_logo"), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  window->Text_time().setText("001:01");
  tick();
  EXPECT_TRUE(window->isVisible()) << "the one-minute warning shows the window";
  EXPECT_EQ(pointer.moves.back(), std::make_pair(120, 120));
}

// The real timer and the real box: a store error raised by a tick opens a box, and the count goes
// on behind it, one box at a time.
// Every paint event of the window's widgets, as rectangles of the window.
class PaintRecorder : public QObject {
 public:
  explicit PaintRecorder(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
  ~PaintRecorder() override { qApp->removeEventFilter(this); }

  std::vector<std::pair<std::string, QRect>> painted;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (event->type() == QEvent::Paint && widget != nullptr && widget->window() == &window_) {
      const QRect area = static_cast<QPaintEvent*>(event)->rect();
      painted.emplace_back(widget->objectName().toStdString(),
                           QRect(widget->mapTo(&window_, area.topLeft()), area.size()));
    }
    return false;
  }

 private:
  QWidget& window_;
};

TEST_F(MainWindowUi, ATickRepaintsTheCountdownAloneAndNothingWhileHidden) {
  auto* countdown = find<QLabel>("Text_time");
  const QRect countdownArea(countdown->mapTo(window.get(), QPoint(0, 0)), countdown->size());
  // Start-up's layouts and paints are done.
  QTest::qWait(200);
  PaintRecorder paints(*window);
  tick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !paints.painted.empty(); }, 2000));
  QApplication::processEvents();
  for (const auto& [name, area] : paints.painted) {
    EXPECT_EQ(name, "Text_time") << "painted at " << area.x() << "," << area.y() << " " << area.width() << "x"
                                 << area.height();
    EXPECT_TRUE(countdownArea.contains(area)) << name;
  }

  window->hide();
  paints.painted.clear();
  tick();
  tick();
  QTest::qWait(50);
  EXPECT_TRUE(paints.painted.empty())
      << paints.painted.size() << " paints, the first of " << paints.painted.front().first;
}

TEST_F(MainWindowUi, TheCountGoesOnBehindAStoreErrorsBox) {
  form->store().close();
  std::filesystem::remove(platform::utf8Path(storePath()));
  std::filesystem::create_directory(platform::utf8Path(storePath()));
  // The real timer, fast: a second passes on the elapsed clock every 50 ms.
  window->Timer1().setInterval(50);
  fastForward.setInterval(50);
  QObject::connect(&fastForward, &QTimer::timeout, [this] { elapsed.advance(1000); });
  fastForward.start();

  auto openBoxes = [] {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible()) ++count;
    return count;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return openBoxes() == 1; }, 5000));
  const QString shownWithTheBox = text("Text_time");
  QTest::qWait(500);
  EXPECT_EQ(openBoxes(), 1) << "the same error every tick opens no second box";
  const auto [minutes, seconds] = remaining_time::parse(text("Text_time").toStdString());
  const auto [minutesThen, secondsThen] = remaining_time::parse(shownWithTheBox.toStdString());
  EXPECT_GE((minutesThen * 60 + secondsThen) - (minutes * 60 + seconds), 4) << "counted behind the box";
  EXPECT_EQ(form->statusText(),
            "距离关机还有" + std::to_string(minutes) + "分" + std::to_string(seconds) + "秒");

  MessageBoxAnswerer boxes;
  waitForAnswers(boxes, 2);
  EXPECT_NE(boxes.answered[0].text.find("unable to open database file"), std::string::npos)
      << boxes.answered[0].text;
  EXPECT_GE(boxes.answered.size(), 2u) << "closed, the next error opens a box again";
}

// The child's request from the tray icon's real menu, and the guard's answer in a real box: the
// count goes on behind both boxes.
TEST_F(MainWindowUi, TheRequestAndItsAnswerAreSaidInBoxesTheCountGoesOnBehind) {
  QMenu& menu = window->PopupMenu1().menu();
  ASSERT_EQ(menu.actions().size(), 1);
  EXPECT_EQ(menu.actions()[0]->text(), QString("申请更多时间"));
  guard.request = {platform::GuardAnswer::Accepted, 9};
  window->Timer1().setInterval(50);
  fastForward.setInterval(50);
  QObject::connect(&fastForward, &QTimer::timeout, [this] { elapsed.advance(1000); });
  fastForward.start();

  auto openBox = []() -> QMessageBox* {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
    return nullptr;
  };
  auto seconds = [this] { return remaining_time::totalSeconds(text("Text_time").toStdString()); };
  menu.actions()[0]->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return openBox() != nullptr; }, 5000));
  EXPECT_EQ(openBox()->windowTitle(), QString("提示"));
  EXPECT_EQ(openBox()->text(), QString("已向家长申请更多时间，请等待回复"));
  const int withTheBox = seconds();
  ASSERT_TRUE(QTest::qWaitFor([&] { return seconds() <= withTheBox - 4; }, 5000)) << "counted behind the box";
  openBox()->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return openBox() == nullptr; }, 5000));

  const int before = seconds();
  guard.tell({true, before + 900, false, false, 9, "given 15"});
  EXPECT_GE(seconds(), before + 890) << "the count took the guard's";
  ASSERT_TRUE(QTest::qWaitFor([&] { return openBox() != nullptr; }, 5000));
  EXPECT_EQ(openBox()->text(), QString("家长多给了15分钟"));
  const int withTheAnswer = seconds();
  ASSERT_TRUE(QTest::qWaitFor([&] { return seconds() <= withTheAnswer - 4; }, 5000)) << "counted behind it";
  openBox()->button(QMessageBox::Ok)->click();
}

// An account the guard does not count: the window says so in its own face, and the words fit.
TEST_F(MainWindowUi, AnExemptAccountsWindow) {
  guard.tell({true, 0, false, true, 0, ""});
  EXPECT_EQ(text("Text_time"), QString("不限时"));
  EXPECT_EQ(text("List1_1"), QString("这个账户没有时间限制"));
  EXPECT_FALSE(window->Timer1().enabled());
  for (const char* name : {"Text_time", "List1_1"}) {
    SCOPED_TRACE(name);
    auto* label = find<QLabel>(name);
    EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width());
  }
  guard.tell({true, 1800, false, false, 0, ""});
  EXPECT_EQ(text("Text_time"), QString("030:00"));
  EXPECT_EQ(text("List1_1"), QString("距离今天关机时间还有(分:秒)："));
  EXPECT_TRUE(window->Timer1().enabled());
}

}  // namespace
}  // namespace kelvara::test
