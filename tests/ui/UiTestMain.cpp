#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

// The real widgets, offscreen: no display is needed.
int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
