// "Show changes" in the window: the plan of the loaded file in a table of
// its own, worked out with the wait cursor while the window keeps painting,
// and nothing changed: the detail list keeps its rows, the file stays
// waiting, and the host gets no write.
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <map>

#include "gui/changes_view.h"
#include "hostlink/connect.h"
#include "record_journal.h"
#include "support/hostlink_pos_host.h"
#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

constexpr const char* kFdnFile =
    "PLU,ShortDescr,Long Description,Price\n"
    "1234,COLA 12OZ,Cola 12 oz can,1.25,\n"
    "5678,FRIES,Fries regular,1.99,\n"
    "9012,SODA,Soda medium,1.49,\n";

using WindowChanges = WindowTest;

TEST_F(WindowChanges, CtrlDShowsTheLoadedFilesChangesAndChangesNothing) {
  // A host that answers slowly: the plan takes long enough to be seen working.
  vexilo::testing::PosHostProcess host({"--store", root.At("host.records"), "--delay-ms", "40"});
  ASSERT_TRUE(host.Started()) << host.Errors();
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  Open();
  const std::size_t connectMessages = messages.size();  // the first link went nowhere
  vexilo::Run& run = window->controller().run();
  run.state.hostName = "127.0.0.1";
  run.state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run), 1);
  ClickButton(kFdnButtonId);
  ClickRow(kInboundListId, 0);
  ASSERT_EQ(Shown(kDetailListId, 1).size(), 3u);

  Qt::CursorShape cursorDuringWork = Qt::ArrowCursor;
  QTimer::singleShot(0, [&] {
    if (QApplication::overrideCursor() != nullptr)
      cursorDuringWork = QApplication::overrideCursor()->shape();
  });
  std::string summary;
  std::vector<std::vector<std::string>> rows;
  window->SetChangesSink([&](QDialog& dialog) {
    auto& changes = static_cast<ChangesDialog&>(dialog);
    summary = changes.Summary().toStdString();
    const QAbstractItemModel* model = changes.Table()->model();
    for (int r = 0; r < model->rowCount(); ++r) {
      std::vector<std::string> cells;
      for (int c = 0; c < model->columnCount(); ++c)
        cells.push_back(model->index(r, c).data().toString().toStdString());
      rows.push_back(cells);
    }
  });
  QTest::keyClick(window.get(), Qt::Key_D, Qt::ControlModifier);

  EXPECT_EQ(summary, "FDN  FDN_Maintenance.001  3 records: 0 changed, 3 new, 0 unchanged");
  EXPECT_NE(std::find(rows.begin(), rows.end(),
                      std::vector<std::string>{"1234", "Price 1", "(new)", "1.25"}),
            rows.end());
  EXPECT_EQ(cursorDuringWork, Qt::WaitCursor);
  EXPECT_GT(window->PaintsDuringWork(), 0);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // Nothing changed: the rows are still loaded, the file waits, the host
  // holds no record.
  EXPECT_EQ(Shown(kDetailListId, 1).size(), 3u);
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(host.Stop(SIGTERM), 0);
  std::map<std::string, std::string> records;
  std::size_t dropped = 0;
  std::string error;
  ASSERT_TRUE(vexilo::RecordJournal::Load(root.At("host.records"), records, dropped, error))
      << error;
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(messages.size(), connectMessages);
}

TEST_F(WindowChanges, InTheContextMenuAndWithNoFileLoadedTheWindowSaysSo) {
  Open();
  ASSERT_TRUE(window->ShowChangesAction() != nullptr);
  QStringList offered;
  QTimer::singleShot(0, [&offered] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (const QAction* action : menu->actions()) offered << action->text();
      menu->close();
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          window->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(window.get(), &event);
  EXPECT_TRUE(offered.contains("Show &changes")) << offered.join(", ").toStdString();

  std::string summary;
  window->SetChangesSink([&](QDialog& dialog) {
    summary = static_cast<ChangesDialog&>(dialog).Summary().toStdString();
  });
  window->ShowChangesAction()->trigger();
  EXPECT_NE(summary.find("no file is loaded"), std::string::npos) << summary;
}

}  // namespace
}  // namespace vexilo::gui::testing
