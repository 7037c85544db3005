/*
 * Joins the store, clock, parent lock, guard follower and tray icon into the main window's
 * behaviour. The constructor builds these parts and registers the handlers; FormCreate then starts
 * them and shows the window, and FormDestroy removes the icon and shuts down. Control events run
 * under errorReport_ on their way to lock_, clock_ or a method here. Status texts from the clock,
 * the lock and the guard follower meet in setStatusText and become the tray icon's hint.
 */
#include "ui/TForm_Main.h"

#include "platform/Shell.h"
#include "platform/Timer.h"
#include "ui/MainWindowTexts.h"
#include "ui/MainWindowView.h"
#include "ui/controls/ButtonControl.h"
#include "ui/controls/EditControl.h"
#include "ui/controls/PointerControl.h"
#include "ui/controls/PopupControl.h"
#include "ui/controls/PopupMenu.h"
#include "ui/controls/TabControl.h"

namespace kelvara::ui {

namespace {

// The budget pop-up is this much narrower than the window.
constexpr int kPopupInset = 83;

}  // namespace

// Members are built in the order the class declares them, so each part must be declared after
// those it takes: passwordHash_, then store_, then clock_, then lock_. TrayIcon1 comes before the
// parts that report a status text, because their callbacks write its hint, and it also outlives
// them.
TForm_Main::TForm_Main(MainWindowView& view, const platform::PlatformServices& services,
                       const InstallationSettings& settings, std::ostream& errorLog)
    : view_(view),
      shell_(services.shell),
      makerUrl_(settings.makerUrl),
      errorReport_(view.dialogs(), errorLog),
      TrayIcon1(services.notifyArea, texts::kCaption),
      passwordHash_(services.crypto),
      store_(services.folders, services.files, services.calendar, services.crypto, passwordHash_,
             {settings.storePassword, settings.initialPassword}, view.Text_time(), view.Edit_time()),
      clock_(view.Timer1(), view.Text_time(), store_, view.messagePump(), services.elapsed, services.pointer,
             services.launcher, {settings.powerOffCommand, settings.wakeScreenCommand},
             {[this](const std::string& text) { setStatusText(text); }, [this] { view_.showWindow(); }}),
      autostart_(services.runKey, services.processes, services.files, settings.ownFileName),
      startup_(store_, clock_, autostart_),
      lock_(view, store_, clock_, passwordHash_, services.guard,
            [this](const std::string& text) { setStatusText(text); }),
      guardFollower_(services.guard, clock_, view.List1_1(), view.Text_time(), view.dialogs(), errorReport_,
                     [this](const std::string& text) { setStatusText(text); }) {
  // The handler captures this object, so the menu must not raise it once the form is gone.
  view.PopupMenu1().addItem(texts::MenuItem_ask,
                            [this] { errorReport_.guard([this] { MenuItem_askClick(); }); });
  TrayIcon1.setPopupMenu(&view.PopupMenu1());
  view.Memo1().setText(texts::helpText(settings.initialPassword, settings.version));
  // The icon's constructor put the caption into the shell record only. Setting it as the hint also
  // fills Hint(), which statusText() returns.
  TrayIcon1.setHint(texts::kCaption);
  connectEvents();
}

void TForm_Main::connectEvents() {
  auto guarded = [this](std::function<void()> handler) { return errorReport_.guarded(std::move(handler)); };
  // guard is given a callable without arguments, so the key code travels in the inner lambda's
  // capture.
  auto guardedKey = [this](std::function<void(int)> handler) {
    return [this, handler = std::move(handler)](int key) { errorReport_.guard([&] { handler(key); }); };
  };

  view_.Timer1().setOnTimer(guarded([this] { clock_.Timer1Timer(); }));
  TrayIcon1.setOnClick([this](TTrayIcon&) { errorReport_.guard([this] { TrayIcon1Click(); }); });
  view_.Text_title().setOnMouseDown(guarded([this] { Text_titleMouseDown(); }));
  view_.Image_logo().setOnDblClick(guarded([this] { Image_logoDblClick(); }));
  view_.Button_moresoft().setOnClick(guarded([this] { Button_moresoftClick(); }));

  view_.Edit_code_Button().setOnClick(guarded([this] { lock_.Edit_code_ButtonClick(); }));
  view_.Edit_code().setOnKeyUp(guardedKey([this](int key) { lock_.Edit_codeKeyUp(key); }));
  // Both steps share one handler: when Button_beginClick throws, keepExempt does not run.
  view_.Button_begin().setOnClick(guarded([this] {
    lock_.Button_beginClick();
    guardFollower_.keepExempt();
  }));
  view_.Edit_code_set().setOnChange(guarded([this] { lock_.Edit_code_setChange(); }));
  // Leaving the field after an edit raises change and then exit, so this handler runs twice in a
  // row and must bear the repeat.
  view_.Edit_code_set().setOnExit(guarded([this] { lock_.Edit_code_setChange(); }));
  view_.Edit_code_set().setOnKeyUp(guardedKey([this](int key) { lock_.Edit_code_setKeyUp(key); }));
  view_.Edit_time_Button().setOnClick(guarded([this] { lock_.Edit_time_ButtonClick(); }));
  // The index is captured by value, so each item keeps its own number, 0 to 6, after the loop
  // ends.
  for (int i = 0; i < kBudgetItemCount; ++i)
    view_.ListBox_menu(i).setOnClick(guarded([this, i] { lock_.ListBox_menuItemClick(i); }));
  view_.Edit_code_new1().setOnKeyUp(guardedKey([this](int key) { lock_.Edit_code_new1KeyUp(key); }));
  view_.Button_save().setOnClick(guarded([this] {
    lock_.Button_saveClick();
    guardFollower_.keepExempt();
  }));
}

void TForm_Main::FormCreate() {
  const std::vector<std::string> reports = startup_.start();
  // Before the first tick: an account the guard does not count must not run out at a 000:00 store.
  guardFollower_.start();
  view_.TabControl1().setActiveTab(0);
  TrayIcon1.setVisible(true);
  // A window 400 wide gives a pop-up of 317.
  view_.Popup_menu().setWidth(view_.width() - kPopupInset);
  // What went wrong at start-up is said over the window and its icon, not instead of them.
  view_.showWindow();
  if (!reports.empty()) {
    // Several reports share one message, with an empty line between them.
    std::string message = reports.front();
    for (std::size_t i = 1; i < reports.size(); ++i)
      message += "\n\n" + reports[i];
    errorReport_.report(message);
  }
}

void TForm_Main::FormDestroy() {
  // A tray that restarted no longer has the icon and refuses its removal; the store closes anyway.
  try {
    TrayIcon1.setVisible(false);
  } catch (...) {
    // Shutdown runs on both paths, here before the failure goes on to the caller. An exception
    // from shutdown itself would take the place of the first one.
    startup_.shutdown();
    throw;
  }
  startup_.shutdown();
}

void TForm_Main::Text_titleMouseDown() {
  view_.startMove();
}

void TForm_Main::Image_logoDblClick() {
  // The tray icon stays, and a click on it brings the window back through TrayIcon1Click.
  view_.hideWindow();
}

void TForm_Main::TrayIcon1Click() {
  view_.showWindow();
}

void TForm_Main::Button_moresoftClick() {
  if (!shell_.openDocument(makerUrl_)) errorReport_.report(texts::cannotOpenPage(makerUrl_));
}

void TForm_Main::MenuItem_askClick() {
  guardFollower_.askForTime();
}

void TForm_Main::setStatusText(const std::string& text) {
  // A text equal to the current hint ends in setHint without a call to the shell, so the same
  // status can be set repeatedly at little cost.
  TrayIcon1.setHint(text);
}

}  // namespace kelvara::ui
