// The interactive run: the application object and the modal dialog.
#include "gui/run_window.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

#include "gui/import_window.h"
#include "gui/sort_list_view.h"

namespace vexilo {
namespace {

// VEXILO_SCREENSHOT=path: load the first waiting FDN file (else the first
// archived one), draw the window into a PNG file at `path` and end. Messages
// go to standard error meanwhile, so nothing waits for an operator.
int TakeScreenshot(gui::ImportWindow& window, const char* path) {
  window.activateWindow();
  QApplication::processEvents();
  const int listId =
      window.controller().run().inbound.RowCount() > 0 ? kInboundListId : kArchiveListId;
  if (window.ListView(listId)->list().RowCount() > 0) {
    window.ClickFileRow(listId, 0);
    // The clicked list has the focus, so its selection shows.
    window.ListView(listId)->setFocus(Qt::MouseFocusReason);
  }
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QPixmap picture = window.grab();
  if (!picture.save(QString::fromLocal8Bit(path), "PNG")) {
    std::fprintf(stderr, "vexilo-import: could not write the screenshot %s\n", path);
    return 1;
  }
  return 0;
}

}  // namespace

int RunWindow(int argc, char** argv, const std::string& commandLine) {
  int qtArgc = argc;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName(QStringLiteral("Vexilo_Import"));
  // The desktop entry the window belongs to (its name and icon in the
  // task bar and the window switcher).
  QGuiApplication::setDesktopFileName(QStringLiteral("vexilo-import"));

  gui::ImportWindow window(commandLine);
  const char* screenshot = std::getenv("VEXILO_SCREENSHOT");
  const bool takeScreenshot = screenshot != nullptr && *screenshot != '\0';
  if (takeScreenshot) {
    window.SetMessageSink(
        [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  }
  if (!window.Initialise()) return 0;
  window.ShowAndConnect();
  if (takeScreenshot) return TakeScreenshot(window, screenshot);
  window.exec();
  return 0;
}

}  // namespace vexilo
