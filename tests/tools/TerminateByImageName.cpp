// Ends every process whose image name is argv[1], as the autostart step does: run under that
// very name, it must survive itself.
#include "platform/linux/LinuxProcesses.h"

int main(int argc, char* argv[]) {
  if (argc != 2) return 2;
  kelvara::platform::LinuxProcesses().terminateByImageName(argv[1]);
  return 0;
}
