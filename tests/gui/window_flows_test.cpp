// The interactive flows by mouse: a kind button, a click on a file row,
// Accept, and what the lists, the status texts and the edit box show then.
// The root's host link port refuses connections, so the link is absent.
#include <sys/stat.h>

#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>

#include "hostlink/connect.h"
#include "support/hostlink_pos_host.h"
#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

constexpr const char* kFdnFile =
    "PLU,ShortDescr,Long Description,Price\n"
    "1234,COLA 12OZ,Cola 12 oz can,1.25,\n"
    "5678,FRIES,Fries regular,1.99,\n"
    "9012,SODA,Soda medium,1.49,\n";
constexpr const char* kGivFile =
    "header line that is long enough\n"
    "4011,APPLE,APPLES,1.990,,345,,,12,,,,,FARM,,,,,,,,,,,,,,\n";

class WindowFlows : public WindowTest {
 protected:
  // Opens the window on an FDN file waiting in Inbound, linked to `host`.
  vexilo::Run& OpenLinkedTo(const vexilo::testing::PosHostProcess& host, const char* inboundName) {
    root.Write(std::string("C/Store/Inbound/") + inboundName, kFdnFile);
    Open();
    vexilo::Run& run = window->controller().run();
    run.state.hostName = "127.0.0.1";
    run.state.hostPort = host.port();
    EXPECT_EQ(ConnectHost(run), 1);
    return run;
  }
};

struct KindButtonCase {
  int button;
  const char* archiveCaption;
  const char* inboundCaption;
};

TEST_F(WindowFlows, EachKindButtonListsItsKindsFiles) {
  root.Write("C/Store/Inbound/GIV_Maintenance.001", kGivFile);
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  Open();
  // Each list's caption counts its files and says where they were searched.
  const KindButtonCase cases[] = {
      {kPrsButtonId, "Archive: 0 files in C:\\Store\\BINmnt\\PRS_BIN.*",
       "Inbound: 0 files in C:\\Store\\Inbound\\PRS_BIN.*"},
      {kExeButtonId, "Archive: 0 files in C:\\Store\\EXEmnt\\*.EXE",
       "Inbound: 0 files in C:\\Store\\Inbound\\*.EXE"},
      {kGivButtonId, "Archive: 0 files in C:\\Store\\GIVmnt\\GIV_Maintenance.*",
       "Inbound: 1 file in C:\\Store\\Inbound\\GIV_Maintenance.*"},
      {kFdsButtonId, "Archive: 0 files in C:\\Store\\FDSmnt\\FDS_Maintenance.*",
       "Inbound: 0 files in C:\\Store\\Inbound\\FDS_Maintenance.*"},
      {kExpButtonId, "Archive: 0 files in C:\\Store\\EXPmnt\\EXP_BIN.*",
       "Inbound: 0 files in C:\\Store\\Inbound\\EXP_BIN.*"},
      {kPlmButtonId, "Archive: 0 files in C:\\Store\\GIVmnt\\GIV_Maintenance.*",
       "Inbound: 1 file in C:\\Store\\Inbound\\GIV_Maintenance.*"},
      {kFdnButtonId, "Archive: 0 files in C:\\Store\\PLUmnt\\FDN_Maintenance.*",
       "Inbound: 1 file in C:\\Store\\Inbound\\FDN_Maintenance.*"},
  };
  for (const KindButtonCase& c : cases) {
    SCOPED_TRACE(c.button);
    ClickButton(c.button);
    EXPECT_EQ(window->StatusText(kArchiveStatusText)->text().toStdString(), c.archiveCaption);
    EXPECT_EQ(window->StatusText(kInboundStatusText)->text().toStdString(), c.inboundCaption);
  }
  EXPECT_EQ(ShownNames(kInboundListId), std::vector<std::string>{"FDN_Maintenance.001"});
}

TEST_F(WindowFlows, PluMntRowClickShowsRecordsAndAcceptWithoutHostConsumesNothing) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  Open();
  const std::size_t connectMessages = messages.size();
  ClickButton(kFdnButtonId);
  ClickRow(kInboundListId, 0);
  const auto shown = Shown(kDetailListId, 4);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0],
            (std::vector<std::string>{"1234 ", "COLA 12OZ", "Cola 12 oz can          ", "1.25"}));
  EXPECT_EQ(shown[2][0], "9012 ");  // keys are five characters
  EXPECT_EQ(window->controller().Loaded().name, "FDN_Maintenance.001");

  ClickButton(kAcceptButton);
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.csv"));
  EXPECT_EQ(ShownNames(kInboundListId), std::vector<std::string>{"FDN_Maintenance.001"});
  // The Accept tried the link once more, and said that it failed.
  ASSERT_EQ(messages.size(), connectMessages + 1);
  EXPECT_NE(messages.back().find("Failed Socket Connect()"), std::string::npos);
}

// The same flow with a host: the link is pointed at a pos-host on a free
// port of 127.0.0.1 once the window is up (the window itself found none).
TEST_F(WindowFlows, PluMntAcceptWithAHostMergesArchivesAndConsumes) {
  vexilo::testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started()) << host.Errors();
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  root.Write("C/Store/Inbound/FDN_Maintenance.002", kFdnFile);
  Open();
  const std::size_t connectMessages = messages.size();
  vexilo::Run& run = window->controller().run();
  run.state.hostName = "127.0.0.1";
  run.state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run), 1);

  ClickButton(kFdnButtonId);
  ASSERT_EQ(ShownNames(kInboundListId),
            (std::vector<std::string>{"FDN_Maintenance.002", "FDN_Maintenance.001"}));
  ClickRow(kInboundListId, 1);
  ASSERT_EQ(Shown(kDetailListId, 1).size(), 3u);
  EXPECT_FALSE(window->ProgressBar()->isHidden());
  ClickButton(kAcceptButton);

  EXPECT_EQ(messages.size(), connectMessages);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.csv"), kFdnFile);
  EXPECT_EQ(root.Read("C/Store/ALLmnt/FDN_Maintenance.csv"), kFdnFile);
  EXPECT_EQ(ShownNames(kInboundListId), std::vector<std::string>{"FDN_Maintenance.002"});
  EXPECT_TRUE(Shown(kDetailListId).empty());
  // The merge showed the bar while it went through the rows and hid it after.
  EXPECT_TRUE(window->ProgressBar()->isHidden());
  EXPECT_EQ(window->StatusText(kInboundStatusText)->text(),
            "Inbound: 1 file in C:\\Store\\Inbound\\FDN_Maintenance.*");
  // FDN stays current: the next file loads without pressing PLU Mnt again.
  ClickRow(kInboundListId, 0);
  EXPECT_EQ(Shown(kDetailListId, 1).size(), 3u);
}

TEST_F(WindowFlows, ARowOfTheStartListsLoadsAsFdnBeforeAnyButton) {
  root.Write("C/Store/PLUmnt/FDN_Maintenance.000", kFdnFile);
  Open();
  ClickRow(kArchiveListId, 0);
  EXPECT_EQ(Shown(kDetailListId, 1).size(), 3u);
  EXPECT_EQ(window->controller().Loaded().marker, SourceMarker::Archive);
}

TEST_F(WindowFlows, ClickOnEmptySpaceSelectsNoRowAndLoadsNothing) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  Open();
  ClickRow(kInboundListId, 0);
  ASSERT_EQ(Shown(kDetailListId, 1).size(), 3u);
  ClickEmptySpace(kInboundListId);
  EXPECT_EQ(window->controller().run().state.selectedInboundRow, -1);
  EXPECT_EQ(window->controller().Loaded().name, "");
  EXPECT_TRUE(Shown(kDetailListId, 1).empty());
  EXPECT_TRUE(window->ListView(kInboundListId)->selectionModel()->selection().isEmpty());
}

TEST_F(WindowFlows, AClickInTheDetailListChangesNothing) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  Open();
  ClickRow(kInboundListId, 0);
  const RunState before = window->controller().run().state;
  const LoadedFile loadedBefore = window->controller().Loaded();
  ClickRow(kDetailListId, 2);
  EXPECT_EQ(window->controller().run().state.selectedInboundRow, before.selectedInboundRow);
  EXPECT_EQ(window->controller().Loaded().records, loadedBefore.records);
  EXPECT_EQ(window->controller().Loaded().name, loadedBefore.name);
  EXPECT_EQ(Shown(kDetailListId, 1).size(), 3u);
}

TEST_F(WindowFlows, ExecutablesFromInboundThenFromTheArchive) {
  root.Write("C/Store/Inbound/SETUP.EXE", "MZ new");
  Open();
  ClickButton(kExeButtonId);
  EXPECT_EQ(ShownNames(kInboundListId), std::vector<std::string>{"SETUP.EXE"});
  ClickRow(kInboundListId, 0);
  const auto summary = Shown(kDetailListId);
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0][0], "SETUP.EXE");
  EXPECT_EQ(summary[0][1], window->controller().run().inbound.CellText(0, 1));
  EXPECT_EQ(Caption(kDetailListId, 0), "File Name           ");

  ClickButton(kAcceptButton);
  EXPECT_EQ(root.Read("C/POS/SETUP.EXE"), "MZ new");
  EXPECT_EQ(root.Read("C/Store/EXEmnt/SETUP.EXE"), "MZ new");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/SETUP.EXE"));
  EXPECT_TRUE(Shown(kInboundListId).empty());
  EXPECT_TRUE(Shown(kDetailListId).empty());

  // Again from the archive: EXE stopped being current with the Accept.
  root.Write("C/POS/SETUP.EXE", "damaged");
  ClickButton(kExeButtonId);
  EXPECT_EQ(ShownNames(kArchiveListId), std::vector<std::string>{"SETUP.EXE"});
  ClickRow(kArchiveListId, 0);
  ClickButton(kAcceptButton);
  EXPECT_EQ(root.Read("C/POS/SETUP.EXE"), "MZ new");
  EXPECT_TRUE(root.Exists("C/Store/EXEmnt/SETUP.EXE"));
}

TEST_F(WindowFlows, PlumMntShowsTheHostChangeFileUntilAKindButtonIsPressed) {
  root.Write("C/Store/Inbound/GIV_Maintenance.001", kGivFile);
  Open();
  ClickButton(kPlmButtonId);
  ClickRow(kInboundListId, 0);
  EXPECT_EQ(Caption(kDetailListId, 0), "SKU ");
  ASSERT_EQ(Shown(kDetailListId, 1).size(), 1u);
  EXPECT_TRUE(window->ListView(kDetailListId)->isVisible());

  ClickButton(kAcceptButton);
  EXPECT_TRUE(window->EditBox()->isVisible());
  EXPECT_FALSE(window->ListView(kDetailListId)->isVisible());
  std::string expected = root.Read("C/POS/hostchng.dat");
  ASSERT_FALSE(expected.empty());
  // The edit box shows the file's text; its line ends become line breaks.
  std::string shown;
  for (const QChar c : window->EditBox()->toPlainText())
    shown.push_back(static_cast<char>(c.unicode() & 0xFF));
  std::string stripped;
  for (const char c : expected) {
    if (c != '\r' && c != '\n') stripped.push_back(c);
  }
  std::string shownStripped;
  for (const char c : shown) {
    if (c != '\n') shownStripped.push_back(c);
  }
  EXPECT_EQ(shownStripped, stripped);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));

  ClickButton(kGivButtonId);
  EXPECT_FALSE(window->EditBox()->isVisible());
  EXPECT_TRUE(window->ListView(kDetailListId)->isVisible());
}

TEST_F(WindowFlows, GivFromTheArchiveIsSentAgainAndStays) {
  root.Write("C/Store/GIVmnt/GIV_Maintenance.000", kGivFile);
  Open();
  ClickButton(kGivButtonId);
  ClickRow(kArchiveListId, 0);
  EXPECT_EQ(Shown(kDetailListId, 1), (std::vector<std::vector<std::string>>{{"4011 "}}));
  ClickButton(kAcceptButton);
  EXPECT_TRUE(root.Exists("C/Store/GIVmnt/GIV_Maintenance.000"));
  EXPECT_TRUE(Shown(kDetailListId).empty());
  EXPECT_EQ(ShownNames(kArchiveListId), std::vector<std::string>{"GIV_Maintenance.000"});
}

// A host that answers each request late: the merge takes a while, and the
// window keeps painting meanwhile. A click on another kind button and an
// Escape made during the merge are dropped, not run afterwards.
TEST_F(WindowFlows, ASlowMergeKeepsPaintingAndDropsInputMadeMeanwhile) {
  vexilo::testing::PosHostProcess host({"--store", root.At("host.records"), "--delay-ms", "40"});
  ASSERT_TRUE(host.Started()) << host.Errors();
  vexilo::Run& run = OpenLinkedTo(host, "FDN_Maintenance.001");
  ClickButton(kFdnButtonId);
  ClickRow(kInboundListId, 0);

  const QSignalSpy givClicks(window->Button(kGivButtonId), &QPushButton::clicked);
  // Escape during the work asks whether to stop it; No lets it go on.
  bool madeDuringWork = false;
  Qt::CursorShape cursorDuringWork = Qt::ArrowCursor;
  QTimer::singleShot(0, [&] {
    madeDuringWork = true;
    if (QApplication::overrideCursor() != nullptr)
      cursorDuringWork = QApplication::overrideCursor()->shape();
    QTest::mouseClick(window->Button(kGivButtonId), Qt::LeftButton);
    QTest::keyClick(window.get(), Qt::Key_Escape);
  });
  ClickButton(kAcceptButton);
  QApplication::processEvents();

  EXPECT_TRUE(madeDuringWork);
  EXPECT_EQ(givClicks.count(), 0);  // the button never saw the click
  EXPECT_EQ(cursorDuringWork, Qt::WaitCursor);
  EXPECT_GT(window->PaintsDuringWork(), 0);
  EXPECT_TRUE(window->isVisible());
  const RunState& state = run.state;
  EXPECT_TRUE(state.IsCurrent(MaintenanceKind::FDN));
  EXPECT_FALSE(state.IsCurrent(MaintenanceKind::GIV));
  EXPECT_TRUE(window->Button(kFdnButtonId)->isChecked());
  EXPECT_FALSE(window->Button(kGivButtonId)->isChecked());
  EXPECT_EQ(window->StatusText(kInboundStatusText)->text(),
            "Inbound: 0 files in C:\\Store\\Inbound\\FDN_Maintenance.*");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(questions, std::vector<std::string>{
                           "Stop applying FDN_Maintenance.001 after the current record?\nThe file "
                           "stays waiting and is sent again whole next time."});
}

// Escape, Exit or the close box during a merge ask whether to stop after the
// current record; Yes stops it there, the window stays open, and the file
// stays waiting whole, said in the status line.
TEST_F(WindowFlows, EscapeExitOrTheCloseBoxDuringAMergeStopAfterARecord) {
  vexilo::testing::PosHostProcess host({"--store", root.At("host.records"), "--delay-ms", "20"});
  ASSERT_TRUE(host.Started()) << host.Errors();
  std::string rows;
  for (int i = 0; i < 30; ++i) rows += std::to_string(1000 + i) + ",ITEM,Item,1.25,\n";
  const std::pair<const char*, std::function<void(ImportWindow&)>> triggers[] = {
      {"Escape", [](ImportWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"Exit", [](ImportWindow& w) { QTest::mouseClick(w.Button(kExitButton), Qt::LeftButton); }},
      {"close box", [](ImportWindow& w) { w.close(); }},
  };
  OpenLinkedTo(host, "FDN_Maintenance.001");
  for (const auto& [name, trigger] : triggers) {
    SCOPED_TRACE(name);
    root.Write("C/Store/Inbound/FDN_Maintenance.001", rows);
    questions.clear();
    answers = {true};
    ClickButton(kFdnButtonId);
    ClickRow(kInboundListId, 0);
    std::string duringWork;
    QTimer::singleShot(0, [&, &fire = trigger] {
      duringWork = window->StatusLine()->text().toStdString();
      fire(*window);
    });
    ClickButton(kAcceptButton);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].rfind("Stop applying FDN_Maintenance.001 after the current record?", 0),
              0u);
    EXPECT_NE(duringWork.find("Applying FDN_Maintenance.001"), std::string::npos) << duringWork;
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
    EXPECT_EQ(window->controller().LastAcceptResult(),
              "FDN_Maintenance.001 stays waiting: stopped by the operator");
    EXPECT_NE(window->StatusLine()->text().toStdString().find("stopped by the operator"),
              std::string::npos);
  }
}

// After an Accept: the status line tells what it did, the archive list shows
// the generation it made, and a second Accept does nothing.
TEST_F(WindowFlows, AfterAcceptTheStatusLineAndTheArchiveListTellWhatHappened) {
  vexilo::testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started()) << host.Errors();
  OpenLinkedTo(host, "FDN_Maintenance.003");
  ClickButton(kFdnButtonId);
  EXPECT_TRUE(ShownNames(kArchiveListId).empty());
  ClickRow(kInboundListId, 0);
  const std::string link = "Host 127.0.0.1:" + std::to_string(host.port()) + ": link up";
  EXPECT_EQ(window->StatusLine()->text().toStdString(),
            link + "   |   Kind: PLU Mnt   |   Loaded: FDN_Maintenance.003 (Inbound)");

  ClickButton(kAcceptButton);
  EXPECT_EQ(
      window->StatusLine()->text().toStdString(),
      link +
          "   |   Kind: PLU Mnt   |   No file loaded   |   Last Accept: FDN_Maintenance.003: 3 "
          "records applied");
  EXPECT_EQ(ShownNames(kArchiveListId),
            (std::vector<std::string>{"FDN_Maintenance.csv", "FDN_Maintenance.000"}));

  const std::size_t before = messages.size();
  ClickButton(kAcceptButton);
  EXPECT_EQ(messages.size(), before);
  EXPECT_EQ(window->controller().LastAcceptResult(), "FDN_Maintenance.003: 3 records applied");
}

struct ColumnsCase {
  int button;
  const char* firstCaption;
};

TEST_F(WindowFlows, TheDetailListShowsTheCurrentKindsColumnsAtOnce) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnFile);
  Open();
  ClickRow(kInboundListId, 0);
  ASSERT_EQ(Caption(kDetailListId, 0), "PLU #");
  const ColumnsCase cases[] = {
      {kPrsButtonId, "File Name           "},
      {kGivButtonId, "SKU "},
      {kExeButtonId, "File Name           "},
      {kFdsButtonId, "Item #"},
      {kExpButtonId, "File Name           "},
      {kPlmButtonId, "SKU "},
      {kFdnButtonId, "PLU #"},
  };
  for (const ColumnsCase& c : cases) {
    SCOPED_TRACE(c.button);
    ClickButton(c.button);
    EXPECT_EQ(Caption(kDetailListId, 0).rfind(c.firstCaption, 0), 0u) << Caption(kDetailListId, 0);
    EXPECT_TRUE(Shown(kDetailListId).empty());
    EXPECT_TRUE(window->Button(c.button)->isChecked());
  }
}

// Names are bytes on Linux: UTF-8 ones show as such, others byte for byte.
TEST_F(WindowFlows, FileNamesShowAsUtf8OrByteForByte) {
  root.Write("C/Store/Inbound/Caf\xC3\xA9.EXE", "MZ");
  root.Write("C/Store/Inbound/Caf\xE9.EXE", "MZ");
  Open();
  ClickButton(kExeButtonId);
  std::vector<std::string> names = ShownNames(kInboundListId);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\xC3\xA9.EXE", "Caf\xC3\xA9.EXE"}));
  const QAbstractItemModel* model = window->ListView(kInboundListId)->model();
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(model->index(row, 0).data().toString(), QString::fromUtf8("Caf\xC3\xA9.EXE"));
  }
  // The loaded summary row names the file the same way.
  ClickRow(kInboundListId, 0);
  EXPECT_EQ(window->ListView(kDetailListId)->model()->index(0, 0).data().toString(),
            QString::fromUtf8("Caf\xC3\xA9.EXE"));
}

// An FDS file handed to the stock tool by a run that recorded no outcome:
// Accept in the window asks in a box with Yes and No before posting it
// again. Escape answers No (both questions: it stays waiting); Yes posts it.
TEST_F(WindowFlows, AcceptAsksBeforeHandingAFileOffAgain) {
  const std::string waiting = "C/Store/Inbound/FDS_Maintenance.001";
  root.Write(waiting,
             "Item #,Description,Location,PurcUnits\r\n"
             "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill\r\n"
             "200,Sugar,Dry store,BAG,LB,OZ,25,16,0.03,Mill\r\n");
  const auto tool = [&](const char* end) {
    root.Write("C/POS/StockPost.exe", std::string("#!/bin/sh\necho posted >> calls.txt\n") + end);
    ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  };
  // An unattended run whose tool was killed while it posted.
  tool("kill -9 $$\n");
  const vexilo::testing::ProgramResult held =
      vexilo::testing::RunCommand("cd '" + root.path() + "' && VEXILO_FDS_PAUSE_MS=0 '" +
                                  vexilo::testing::BinPath("vexilo-import") + "' localhost FDS");
  ASSERT_EQ(held.exitStatus, 1) << held.err;
  ASSERT_EQ(root.Read("C/POS/calls.txt"), "posted\n");
  tool("exit 1\n");

  // Answers each box that asks with the next of `replies`: Yes by its
  // button, No by Escape.
  std::vector<std::string> asked;
  std::vector<bool> replies;
  QTimer answering;
  QObject::connect(&answering, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || asked.size() >= replies.size()) return;
    asked.push_back(box->text().toStdString());
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    if (replies[asked.size() - 1]) {
      box->button(QMessageBox::Yes)->click();
    } else {
      QTest::keyClick(box, Qt::Key_Escape);
    }
  });
  answering.start(10);

  Open();
  window->SetQuestionSink(nullptr);  // real boxes, answered by the timer
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "escape");
    asked.clear();
    replies = yes ? std::vector<bool>{true} : std::vector<bool>{false, false};
    ClickButton(kFdsButtonId);
    ASSERT_EQ(ShownNames(kInboundListId), std::vector<std::string>{"FDS_Maintenance.001"});
    ClickRow(kInboundListId, 0);
    ClickButton(kAcceptButton);
    ASSERT_EQ(asked.size(), replies.size());
    EXPECT_NE(asked[0].find("was handed to StockPost.exe"), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find("Apply it again now?"), std::string::npos) << asked[0];
    EXPECT_EQ(root.Read("C/POS/calls.txt"), yes ? "posted\nposted\n" : "posted\n");
    EXPECT_EQ(root.Exists(waiting), !yes);
    EXPECT_EQ(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"), yes);
  }
}

}  // namespace
}  // namespace vexilo::gui::testing
