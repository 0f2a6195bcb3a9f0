// The window tests need one QApplication for the whole program; they run on
// the offscreen platform unless another one is asked for. Its screen is the
// store's usual 1280x1000 (the window's size is bounded by the screen), and
// the size the window keeps for the next start goes to a test location, not
// to the user's settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryFile>

int main(int argc, char** argv) {
  QTemporaryFile screens;
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if ((platform.isEmpty() || platform == "offscreen") && screens.open()) {
    screens.write(R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0,
                     "width": 1280, "height": 1000, "logicalDpi": 96,
                     "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toLocal8Bit());
  }
  QStandardPaths::setTestModeEnabled(true);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
