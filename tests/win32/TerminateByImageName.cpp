// Ends every process whose image name is argv[1], as the autostart step does: run under that
// very name, it must survive itself.
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Processes.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  kelvara::platform::Win32Processes().terminateByImageName(kelvara::platform::toUtf8(argv[1]));
  return 0;
}
