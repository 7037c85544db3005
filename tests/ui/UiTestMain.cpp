#include <gtest/gtest.h>
#include <QApplication>

// The widgets need an application object; without a display they draw offscreen.
int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationName("Kelvara");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
