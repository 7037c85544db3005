// Writes the desktop entry that starts argv[1], exactly as the program writes its autostart
// entry, to the file argv[2]: the installed entries then need no rewrite at the first start.
#include "platform/linux/DesktopEntry.h"

#include <fstream>
#include <iostream>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " PROGRAM OUTPUT\n";
    return 2;
  }
  const auto entry = kelvara::platform::desktop_entry::forProgram(argv[1]);
  if (!entry) {
    std::cerr << "no desktop entry can start " << argv[1] << "\n";
    return 1;
  }
  std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
  output << *entry;
  return output.good() ? 0 : 1;
}
