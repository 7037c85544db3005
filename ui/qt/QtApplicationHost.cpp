#include "ui/qt/QtApplicationHost.h"

#include "ui/TForm_Main.h"
#include "ui/qt/QtMainWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <iostream>

namespace kelvara::qt {

QtApplicationHost::QtApplicationHost(QApplication& application, InstallationSettings settings,
                                     std::string commonAppData, std::string autostartDir)
    : application_(application),
      settings_(std::move(settings)),
      folders_(std::move(commonAppData)),
      runKey_(std::move(autostartDir)) {}

QtApplicationHost::~QtApplicationHost() = default;

// Qt keeps no application window of its own to hide.
void QtApplicationHost::hideApplicationWindow() {}

void QtApplicationHost::createMainWindow() {
  // Message boxes shown while the main window is hidden must not end the program when closed.
  QApplication::setQuitOnLastWindowClosed(false);
  window_ = std::make_unique<QtMainWindow>();
  const platform::PlatformServices services{folders_, files_, calendar_,   elapsed_, crypto_,    launcher_,
                                            pointer_, shell_, notifyArea_, runKey_,  processes_, guard_};
  form_ = std::make_unique<ui::TForm_Main>(*window_, services, settings_, std::cerr);
  window_->setOnClosed([] { QApplication::quit(); });
  form_->FormCreate();
}

int QtApplicationHost::runMessageLoop() {
  const int status = QApplication::exec();
  form_->errorReport().guard([this] { form_->FormDestroy(); });
  form_.reset();
  window_.reset();
  return status;
}

void QtApplicationHost::reportStartupError(const std::string& message) {
  std::cerr << "Kelvara: " << message << std::endl;
  QMessageBox box(QMessageBox::Critical, "Kelvara", QString::fromStdString(message), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

}  // namespace kelvara::qt
