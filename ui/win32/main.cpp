#include "BuildSettings.h"
#include "app/EntryRoutine.h"
#include "ui/win32/Win32ApplicationHost.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  namespace build = kelvara::build;
  kelvara::win32::Win32ApplicationHost host({build::kStorePassword, build::kInitialPassword,
                                             build::kPowerOffCommand, build::kWakeScreenCommand,
                                             build::kMakerUrl, build::kVersion, build::kOwnFileName});
  return kelvara::runEntryRoutine(host);
}
