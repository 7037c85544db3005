#include "ui/TForm_Main.h"

#include "ui/MainWindowView.h"
#include "ui/Timer.h"

namespace kelvara::ui {

TForm_Main::TForm_Main(MainWindowView& view, const platform::PlatformServices& services,
                       const InstallationSettings& settings, std::ostream& errorLog)
    : view_(view),
      errorReport_(view.dialogs(), errorLog),
      passwordHash_(services.crypto),
      store_(services.folders, services.files, services.calendar, services.crypto, passwordHash_,
             {settings.storePassword, settings.initialPassword}, view.Text_time(), view.Edit_time()),
      clock_(view.Timer1(), view.Text_time(), store_, view.messagePump(), services.pointer, services.launcher,
             {settings.powerOffCommand, settings.wakeScreenCommand},
             {[this](const std::string& text) { setStatusText(text); }, [this] { view_.showWindow(); }}),
      autostart_(services.runKey, services.processes, services.files, settings.ownFileName),
      startup_(store_, clock_, autostart_,
               [this](const std::string& message) { errorReport_.report(message); }) {
  view.Timer1().setOnTimer(errorReport_.guarded([this] { clock_.Timer1Timer(); }));
}

void TForm_Main::FormCreate() { startup_.start(); }

void TForm_Main::FormDestroy() { startup_.shutdown(); }

void TForm_Main::setStatusText(const std::string& text) { statusText_ = text; }

}  // namespace kelvara::ui
