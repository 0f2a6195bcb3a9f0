// What the operator at the window is asked and told around Accept, driven
// through the controller and the recording view: the older file that still
// waits, an Accept that cannot act, the kind in the status line, the work in
// progress with its time left, a stop after a record, and the file counts
// above the lists.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/import_dlg.h"
#include "hostlink/connect.h"
#include "support/hostlink_pos_host.h"
#include "support/recording_view.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::TempRoot;

// The recording view, and what a window does while the work goes on: it
// passes the progress on to the controller and may act on it.
class WorkingView : public RecordingView {
 public:
  void SetProgressPos(int pos) override {
    RecordingView::SetProgressPos(pos);
    if (onProgress) onProgress(pos, progressUpper - progressLower);
  }
  std::function<void(int, int)> onProgress;
};

class WindowAccept : public ::testing::Test {
 protected:
  WindowAccept() : root("localhost") { root.MakeStoreTree(); }

  CImportDlg& Start() {
    dialog.reset();
    dialog = std::make_unique<CImportDlg>(view, "localhost");
    dialog->OnInitDialog();
    return *dialog;
  }
  void Connect(const testing::PosHostProcess& host) {
    dialog->run().state.hostName = "127.0.0.1";
    dialog->run().state.hostPort = host.port();
    ASSERT_EQ(ConnectHost(dialog->run()), 1);
  }
  // Clicks the Inbound row that lists `name`.
  void Load(const std::string& name) {
    CSortListCtrl& inbound = dialog->run().inbound;
    for (int row = 0; row < inbound.RowCount(); ++row) {
      if (inbound.CellText(row, 0) == name) {
        inbound.SetSelectedRow(row);
        dialog->OnFileRowClick(inbound);
        return;
      }
    }
    FAIL() << name << " is not listed";
  }
  void StockTool() {
    root.Write("C/POS/StockPost.exe", "#!/bin/sh\necho posted >> calls.txt\nexit 1\n");
    ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  }
  std::string Journal() { return root.Read("C/Store/vexilo-journal.jsonl"); }

  TempRoot root;
  WorkingView view;
  std::unique_ptr<CImportDlg> dialog;
};

constexpr const char* kFdsFile =
    "Item #,Description,Location,PurcUnits\r\n100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill\r\n";

// In order in the window too: a newer file is applied over an older waiting
// one only when the operator says so, and nothing is handed to the stock
// tool before that.
TEST_F(WindowAccept, ANewerFileWaitsForTheOperatorsYesWhileAnOlderOneWaits) {
  struct Case {
    const char* name;
    bool yes;
  };
  for (const Case& c : {Case{"No", false}, Case{"Yes", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root.At("C/POS/calls.txt"));
    root.Write("C/Store/Inbound/FDS_Maintenance.010", kFdsFile);
    root.Write("C/Store/Inbound/FDS_Maintenance.011", kFdsFile);
    StockTool();
    Start();
    view.questions.clear();
    view.answers = {c.yes};
    dialog->SelectKind(MaintenanceKind::FDS);
    Load("FDS_Maintenance.011");
    dialog->OnAccept();
    ASSERT_EQ(view.questions,
              std::vector<std::string>{
                  "FDS_Maintenance.010 is older and still waiting; applying .011 first means "
                  ".010 would later overwrite it. Apply .011 anyway?"});
    EXPECT_EQ(root.Exists("C/POS/calls.txt"), c.yes);
    EXPECT_EQ(root.Exists("C/Store/Inbound/FDS_Maintenance.011"), !c.yes);
    EXPECT_TRUE(root.Exists("C/Store/Inbound/FDS_Maintenance.010"));
    if (!c.yes) {
      // Nothing happened: the file stays loaded for a later Accept, and the
      // status line says why nothing was applied.
      EXPECT_EQ(dialog->LoadedFileName(), "FDS_Maintenance.011");
      EXPECT_EQ(dialog->Note(),
                "FDS_Maintenance.011 not applied: FDS_Maintenance.010 is older and still waiting");
      EXPECT_EQ(Journal().find("FDS_Maintenance.011"), std::string::npos);
    }
  }
}

// The oldest file, a file from the archive, or a file of another family
// (executables have no generations) goes without a question.
TEST_F(WindowAccept, NoQuestionWhenNothingOlderOfTheSameFamilyWaits) {
  root.Write("C/Store/Inbound/FDS_Maintenance.010", kFdsFile);
  root.Write("C/Store/Inbound/FDS_Maintenance.011", kFdsFile);
  root.Write("C/Store/Inbound/AAA.EXE", "MZ");
  root.Write("C/Store/Inbound/ZZZ.EXE", "MZ");
  StockTool();
  Start();
  dialog->SelectKind(MaintenanceKind::FDS);
  Load("FDS_Maintenance.010");
  dialog->OnAccept();
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDS_Maintenance.010"));
  dialog->SelectKind(MaintenanceKind::EXE);
  Load("ZZZ.EXE");
  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/POS/ZZZ.EXE"));
  EXPECT_TRUE(view.questions.empty());
}

// An Accept that cannot act says why in the status line; after Accept of a
// kind other than FDN the status line says that its button is needed again.
TEST_F(WindowAccept, AnAcceptThatCannotActSaysWhyAndWhatToPress) {
  root.Write("C/Store/Inbound/SETUP.EXE", "MZ");
  root.Write("C/Store/Inbound/TOOLS.EXE", "MZ");
  Start();
  // The window opens on the FDN files, but no kind is current yet.
  EXPECT_EQ(dialog->KindStatus(), "No kind chosen");
  const std::size_t messages = view.messages.size();

  dialog->SelectKind(MaintenanceKind::EXE);
  EXPECT_NE(dialog->StatusLineText().find("   |   Kind: Executables   |   No file loaded"),
            std::string::npos)
      << dialog->StatusLineText();
  dialog->OnAccept();
  EXPECT_EQ(dialog->Note(), "Accept: no file loaded; click a file in one of the file lists first");

  Load("SETUP.EXE");
  EXPECT_EQ(dialog->Note(), "");
  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/POS/SETUP.EXE"));
  EXPECT_EQ(dialog->KindStatus(), "No kind chosen");
  EXPECT_EQ(dialog->Note(), "Press Executables again for the next EXE file");
  EXPECT_NE(dialog->StatusLineText().find("Last Accept: SETUP.EXE: 1 record applied   |   Press "
                                          "Executables again for the next EXE file"),
            std::string::npos)
      << dialog->StatusLineText();

  // The list still shows the kind's files; a click says that no kind is
  // chosen, and so does Accept, which applies nothing.
  Load("TOOLS.EXE");
  const std::string noKind = dialog->Note();
  EXPECT_EQ(noKind.rfind("No kind chosen: Accept applies nothing until a kind button", 0), 0u)
      << noKind;
  dialog->OnAccept();
  EXPECT_EQ(dialog->Note(), noKind);
  EXPECT_FALSE(root.Exists("C/POS/TOOLS.EXE"));
  EXPECT_EQ(view.messages.size(), messages);  // said in the status line, not in a box
}

// A loaded file without a record to apply: the merge's own message, and the
// status line says so too.
TEST_F(WindowAccept, AFileWithNothingToApplySaysSoInTheStatusLine) {
  root.Write("C/Store/Inbound/FDN_Maintenance.005", "no PLU here\n");
  Start();
  dialog->SelectKind(MaintenanceKind::FDN);
  Load("FDN_Maintenance.005");
  const std::size_t messages = view.messages.size();
  dialog->OnAccept();
  ASSERT_EQ(view.messages.size(), messages + 1);
  EXPECT_EQ(view.messages.back().rfind(" Create CSV List BEFORE merge to SERVER", 0), 0u);
  EXPECT_EQ(dialog->Note(), "Accept: FDN_Maintenance.005 holds nothing to apply");
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.005"));
}

// While the work goes on the status line tells how far it is and how long
// the rest may take, in place of the last result; the clock is the test's.
TEST_F(WindowAccept, TheStatusLineTellsTheWorkInProgressAndItsTimeLeft) {
  Start();
  double now = 1000;
  dialog->SetClock([&] { return now; });
  struct Case {
    double elapsed;
    int done, total;
    const char* expected;
  };
  const Case cases[] = {
      {0, -1, 0, "Applying FDN_Maintenance.011"},
      {1, 100, 100000, "Applying FDN_Maintenance.011: 100 of 100,000 records"},  // too soon
      {60, 12345, 100000,
       "Applying FDN_Maintenance.011: 12,345 of 100,000 records, about 7 min left"},
      {30, 99000, 100000,
       "Applying FDN_Maintenance.011: 99,000 of 100,000 records, less than a minute left"},
      {1800, 20000, 100000,
       "Applying FDN_Maintenance.011: 20,000 of 100,000 records, about 2 h 0 min left"},
  };
  // The window notes the progress its bar shows; the controller words it.
  std::vector<std::string> seen;
  view.onProgress = [&](int, int) {
    for (const Case& c : cases) {
      now = 1000 + c.elapsed;
      dialog->NoteProgress(c.done, c.total);
      seen.push_back(dialog->WorkText());
      EXPECT_TRUE(dialog->Working());
      EXPECT_EQ(dialog->StatusLineText().find("Last Accept"), std::string::npos);
    }
  };
  // Progress is shown from inside the merge: with a host that answers.
  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started()) << host.Errors();
  Connect(host);
  root.Write("C/Store/Inbound/FDN_Maintenance.011",
             "1234,COLA,Cola,1.25,\n1235,DIET,Diet cola,1.35,\n1236,ROOT,Root beer,1.45,\n");
  dialog->SelectKind(MaintenanceKind::FDN);
  Load("FDN_Maintenance.011");
  dialog->OnAccept();
  ASSERT_EQ(seen.size(), std::size(cases));
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cases[i].expected);
  EXPECT_FALSE(dialog->Working());
  EXPECT_EQ(dialog->LastAcceptResult(), "FDN_Maintenance.011: 3 records applied");
}

// Stop after the current record: the file stays waiting whole, the status
// line and the journal say the operator stopped it, and the next Accept
// sends it again whole.
TEST_F(WindowAccept, AStopAfterARecordLeavesTheFileWaitingAndSendsItAgainWhole) {
  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started()) << host.Errors();
  std::string file;
  for (int i = 0; i < 40; ++i) file += std::to_string(1000 + i) + ",ITEM,Item,1.25,\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.011", file);
  Start();
  Connect(host);
  dialog->SelectKind(MaintenanceKind::FDN);
  Load("FDN_Maintenance.011");
  EXPECT_FALSE(dialog->WorkCanStop());
  bool couldStop = false;
  view.onProgress = [&](int pos, int) {
    if (pos < 11) return;
    couldStop = dialog->WorkCanStop();
    dialog->RequestStop();
    EXPECT_NE(dialog->WorkText().find("(stopping after this record)"), std::string::npos);
  };
  dialog->OnAccept();
  EXPECT_TRUE(couldStop);
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.011"));
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.csv"));
  EXPECT_EQ(dialog->LastAcceptResult(),
            "FDN_Maintenance.011 stays waiting: stopped by the operator");
  EXPECT_NE(Journal().find(R"("event":"left-waiting")"), std::string::npos);
  EXPECT_NE(Journal().find(R"("cause":"stopped by the operator")"), std::string::npos);
  // The stop held for that Accept only: the next one sends the whole file.
  view.onProgress = nullptr;
  Load("FDN_Maintenance.011");
  dialog->OnAccept();
  EXPECT_EQ(dialog->LastAcceptResult(), "FDN_Maintenance.011: 40 records applied");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.011"));
}

// The list captions count the files shown, grouped by thousands.
TEST_F(WindowAccept, TheListCaptionsCountTheirFiles) {
  for (int i = 0; i < 1001; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "C/Store/Inbound/FDN_Maintenance.%04d", i);
    root.Write(name, "1234,COLA,Cola,1.25,\n");
  }
  root.Write("C/Store/PLUmnt/FDN_Maintenance.000", "x");
  Start();
  EXPECT_EQ(dialog->ListCaption(kInboundStatusText, view.inboundStatus),
            "Inbound: 1,001 files in C:\\Store\\Inbound\\FDN_Maintenance.*");
  EXPECT_EQ(dialog->ListCaption(kArchiveStatusText, view.archiveStatus),
            "Archive: 1 file in C:\\Store\\PLUmnt\\FDN_Maintenance.*");
  dialog->SelectKind(MaintenanceKind::GIV);
  EXPECT_EQ(dialog->ListCaption(kInboundStatusText, view.inboundStatus),
            "Inbound: 0 files in C:\\Store\\Inbound\\GIV_Maintenance.*");
}

}  // namespace
}  // namespace vexilo
