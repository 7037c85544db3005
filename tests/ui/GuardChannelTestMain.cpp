#include "tests/ui/PrivateBus.h"

#include <gtest/gtest.h>
#include <QApplication>

#include <iostream>

// Every test here meets the guard on a private bus: the system bus address is set before anything
// could connect to the machine's own.
int main(int argc, char* argv[]) {
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvara-test-bus");
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName("Kelvara");
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  kelvara::test::PrivateBus bus(KELVARA_GUARD_BUS_CONFIG);
  if (bus.address().isEmpty()) {
    std::cerr << "the private bus did not start\n";
    return 1;
  }
  qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
  return RUN_ALL_TESTS();
}
