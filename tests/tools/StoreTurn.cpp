// One start of the program and one second of its countdown over the real store under the
// machine-wide folder argv[1], as whichever user runs it. Prints the remaining time before and
// after the second; any error goes to standard error with status 1.
#include "tests/support/LinuxStoreForm.h"

#include <iostream>

int main(int argc, char* argv[]) {
  namespace test = kelvara::test;
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " COMMON-APPDATA-FOLDER\n";
    return 2;
  }
  test::LinuxStoreForm rig(argv[1]);
  auto& view = rig.view;
  auto& form = rig.form;
  try {
    form.FormCreate();
    const std::string before = view.textTime.text();
    view.timer1.fire();  // a failed store write is reported, not thrown
    form.FormDestroy();
    if (!view.messages.shown.empty()) return 1;
    std::cout << before << " " << view.textTime.text() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "Kelvara: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
