/*
 * Creates the QApplication before the host that uses it, so the host is also destroyed first, and
 * returns the shared entry routine's result as the exit code.
 */
#include "BuildSettings.h"
#include "app/EntryRoutine.h"
#include "ui/qt/QtApplicationHost.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Kelvara");
  namespace build = kelvara::build;
  // The settings are matched by position, not by name.
  kelvara::qt::QtApplicationHost host(
      application,
      {build::kStorePassword, build::kInitialPassword, build::kPowerOffCommand, build::kWakeScreenCommand,
       build::kMakerUrl, build::kVersion, build::kOwnFileName},
      build::kCommonAppData, build::kAutostartDir);
  return kelvara::runEntryRoutine(host);
}
