// The interactive flows and the unattended frame, driven through the
// recording view on a real store tree under a temporary root. The root's host
// link port refuses connections, so the link is absent.
#include "control/import_dlg.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>

#include "hostlink/connect.h"
#include "platform/digest.h"
#include "platform/writer_process.h"
#include "support/hostlink_pos_host.h"
#include "support/link_timings.h"
#include "support/recording_view.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::TempRoot;

class Controller : public ::testing::Test {
 protected:
  Controller() : root("localhost") { root.MakeStoreTree(); }

  CImportDlg& Start(const std::string& commandLine = "localhost") {
    dialog.reset();  // the previous run ends (and gives up the store's lock) first
    dialog = std::make_unique<CImportDlg>(view, commandLine);
    dialog->OnInitDialog();
    return *dialog;
  }
  vexilo::Run& run() { return dialog->run(); }
  // The dialog's message for a host that does not answer the connect.
  std::string ConnectFailed() {
    return "Failed Socket Connect()\n\rMessage 1106\n\n" + LinkTarget(run().state);
  }
  void Click(CSortListCtrl& list, int row) {
    list.SetSelectedRow(row);
    dialog->OnFileRowClick(list);
  }
  std::vector<std::string> Names(const CSortListCtrl& list) const {
    std::vector<std::string> names;
    for (int r = 0; r < list.RowCount(); ++r) names.emplace_back(list.CellText(r, 0));
    return names;
  }

  TempRoot root;
  RecordingView view;
  std::unique_ptr<CImportDlg> dialog;
};

TEST_F(Controller, InteractiveStartShowsFdnFilesAndAcceptDoesNothing) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "PLU,ShortDescr,Long Description,Price\n");
  root.Write("C/Store/PLUmnt/FDN_Maintenance.000", "x");
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "x");
  Start();
  EXPECT_EQ(view.messages, (std::vector<std::string>{ConnectFailed()}));
  EXPECT_EQ(view.endResult, 0);
  EXPECT_TRUE(run().state.fdnView);
  EXPECT_EQ(dialog->Loaded().marker, SourceMarker::Archive);
  EXPECT_EQ(Names(run().inbound), (std::vector<std::string>{"FDN_Maintenance.001"}));
  EXPECT_EQ(Names(run().archive), (std::vector<std::string>{"FDN_Maintenance.000"}));
  EXPECT_EQ(view.archiveStatus, "C:\\Store\\PLUmnt\\FDN_Maintenance.*");
  EXPECT_EQ(view.inboundStatus, "C:\\Store\\Inbound\\FDN_Maintenance.*");
  EXPECT_EQ(run().detail.ColumnCaption(2), "Long Description ");

  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(view.messages.size(), 1u);
}

// Scale maintenance: loading a GIV file under Plum Mnt writes the scales'
// host-change file from its rows; a file without rows leaves the previous one,
// and the same file loaded under GIV Mnt writes nothing.
TEST_F(Controller, GivFileLoadedUnderPlmWritesTheHostChangeFile) {
  struct Case {
    const char* name;
    MaintenanceKind kind;
    const char* content;
    bool written;
  };
  const Case cases[] = {
      {"PLM with rows", MaintenanceKind::PLM,
       "SKU,Short,Long,Price\n1234,SHORT,Long description,1.99,1,77,0,0,12\n", true},
      {"PLM without rows", MaintenanceKind::PLM, "SKU,Short,Long,Price 1,Tax,PLU\n", false},
      {"GIV alone", MaintenanceKind::GIV,
       "SKU,Short,Long,Price\n1234,SHORT,Long description,1.99,1,77,0,0,12\n", false},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root.Write("C/POS/hostchng.dat", "previous");
    root.Write("C/Store/Inbound/GIV_Maintenance.001", c.content);
    dialog->SelectKind(c.kind);
    ASSERT_EQ(Names(run().inbound), (std::vector<std::string>{"GIV_Maintenance.001"}));
    Click(run().inbound, 0);
    EXPECT_EQ(root.Read("C/POS/hostchng.dat") != "previous", c.written);
    if (c.written) {
      EXPECT_EQ(root.Read("C/POS/hostchng.dat")
                    .rfind("SPIA\xFD"
                           "DNO12\xFD"
                           "PNO77\xFD",
                           0),
                0u);
    }
  }
}

// Unattended, the scales' file is written straight from the GIV file: the
// run counts its records, keeps the file's copy, and the journal knows the
// file by the digest of the bytes its load read.
TEST_F(Controller, UnattendedPlmWritesTheScalesFileAndJournalsTheFilesDigest) {
  const std::string content =
      "SKU,Short,Long,Price\n4011,APPLE,APPLES,1.990,,345,,,12,,,,,FARM\n4012,PEAR,PEARS,2.5,,346,,"
      ",12,,,,,FARM\n";
  root.Write("C/Store/Inbound/GIV_Maintenance.001", content);
  Start("localhost PLM");
  EXPECT_EQ(dialog->UnattendedExitStatus(), 0);
  const std::string scales = root.Read("C/POS/hostchng.dat");
  EXPECT_EQ(scales.rfind("SPIA\xFD"
                         "DNO12\xFD"
                         "PNO345\xFD"
                         "UPC000000004011\xFD",
                         0),
            0u)
      << scales;
  EXPECT_NE(scales.find("\r\r\nSPIA\xFD"
                        "DNO12\xFD"
                        "PNO346\xFD"
                        "UPC000000004012\xFD"),
            std::string::npos)
      << scales;
  ASSERT_EQ(run().report.AppliedFiles().size(), 1u);
  EXPECT_EQ(run().report.AppliedFiles()[0].records, 2);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/PLMmnt/GIV_Maintenance.000"), content);

  const std::string journal = root.Read("C/Store/vexilo-journal.jsonl");
  const std::string digest = "\"digest\":\"" + platform::Sha256Hex(content) + "\"";
  int lines = 0;
  for (std::size_t at = 0, end; (end = journal.find('\n', at)) != std::string::npos;
       at = end + 1, ++lines) {
    EXPECT_NE(journal.substr(at, end - at).find(digest), std::string::npos) << journal;
  }
  EXPECT_EQ(lines, 3) << journal;
}

// The host-change file could not be written: the scales keep the previous
// one and the GIV file stays waiting for a run that writes it.
TEST_F(Controller, UnattendedPlmKeepsTheFileWhenTheHostChangeFileCannotBeWritten) {
  root.MakeDirs("C/POS/hostchng.dat");  // a directory where the file must go
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             "SKU,Short,Long,Price\n1234,SHORT,Long description,1.99,1,77,0,0,12\n");
  Start("localhost PLM");
  EXPECT_TRUE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));
  EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_EQ(view.messages[0].rfind("Could not write [C:\\POS\\hostchng.dat]: ", 0), 0u)
      << view.messages[0];
}

// A file another process is still writing is never applied or consumed: in
// an unattended run it is left waiting, says why, and the run ends with 1.
TEST_F(Controller, UnattendedFileStillBeingWrittenIsLeftWaitingAndSaysWhy) {
  for (const char* kind : {"FDS", "PLM"}) {
    SCOPED_TRACE(kind);
    const std::string name =
        std::string(kind) == "FDS" ? "FDS_Maintenance.001" : "GIV_Maintenance.001";
    const std::string content =
        "Item,Description,Location,PurcUnits\n100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill\n";
    root.Write("C/Store/Inbound/" + name, content);
    dialog.reset();  // a forked writer must not inherit the last run's lock
    platform::OtherProcessHolding writer(root.At("C/Store/Inbound/" + name), O_WRONLY | O_APPEND);
    ASSERT_TRUE(writer.opened());
    view.messages.clear();
    Start(std::string("localhost ") + kind);
    EXPECT_EQ(root.Read("C/Store/Inbound/" + name), content);
    EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
    EXPECT_EQ(run().report.Causes(),
              (std::vector<std::string>{"left waiting: C:\\Store\\Inbound\\" + name +
                                        " (still being written)"}));
    EXPECT_FALSE(root.Exists("C/POS/hostchng.dat"));
  }
}

// In order within a kind: while the oldest file waits (another process is
// still writing it), the newer ones are not applied over it; each says what
// it waits behind, and the next run takes them in order.
TEST_F(Controller, UnattendedNewerFilesWaitBehindAnOlderOneLeftWaiting) {
  const std::string header = "Item #,Description,Location,PurcUnits\r\n";  // nothing to apply
  for (const char* name : {"FDS_Maintenance.9", "FDS_Maintenance.10", "FDS_Maintenance.11"}) {
    root.Write(std::string("C/Store/Inbound/") + name, header);
  }
  {
    platform::OtherProcessHolding writer(root.At("C/Store/Inbound/FDS_Maintenance.9"),
                                         O_WRONLY | O_APPEND);
    ASSERT_TRUE(writer.opened());
    Start("localhost FDS");
    dialog.reset();  // the run ends before the writer does
  }
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDS_Maintenance.10"));
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDS_Maintenance.11"));
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));

  Start("localhost FDS");
  EXPECT_EQ(run().report.Causes(), std::vector<std::string>{});
  EXPECT_EQ(Names(run().inbound), std::vector<std::string>{});
  // Oldest first: .9, then .10, then .11, which is the newest generation.
  EXPECT_TRUE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.002"));
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.003"));
}

struct NothingToApplyCase {
  const char* label;
  const char* kind;  // the switch's capitals
  const char* poison;
  std::string_view content;
};

// A file with nothing to apply (nothing at all, a header alone, no line a
// reader can use) is archived and consumed like any other in an unattended
// run: left in Inbound it would hold back every newer file of its kind for
// ever. The newer file behind it is applied in the same run.
TEST_F(Controller, UnattendedFileWithNothingToApplyIsFinishedAndHoldsNothingBack) {
  const NothingToApplyCase cases[] = {
      {"empty FDN", "FDN", "FDN_Maintenance.001", ""},
      {"header-only FDN", "FDN", "FDN_Maintenance.001", "PLU,Short,Long,Price,Dept,Tax\r\n"},
      {"FDN without a readable line", "FDN", "FDN_Maintenance.001",
       std::string_view("\x00\x01\x02\xff\xfe\r\n\x1a", 8)},
      {"empty FDS", "FDS", "FDS_Maintenance.001", ""},
      {"header-only FDS", "FDS", "FDS_Maintenance.001",
       "Item #,Description,Location,PurcUnits\r\n"},
  };
  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started());
  const testing::ScopedEnv port("VEXILO_HOST_PORT", std::to_string(host.port()));
  root.Write("C/POS/StockPost.exe", "#!/bin/sh\necho posted >> calls.txt\nexit 1\n");
  ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  for (const NothingToApplyCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string kind = c.kind;
    const std::string newer = kind + "_Maintenance.002";
    const std::string family = kind == "FDN" ? "C/Store/PLUmnt/" : "C/Store/FDSmnt/";
    root.Write(std::string("C/Store/Inbound/") + c.poison, c.content);
    root.Write("C/Store/Inbound/" + newer,
               kind == "FDN" ? "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n"
                             : "Item #,Description,Location,PurcUnits\r\n"
                               "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill\r\n");
    Start("localhost " + kind);
    EXPECT_EQ(run().report.Causes(), std::vector<std::string>{});
    EXPECT_EQ(dialog->UnattendedExitStatus(), 0);
    EXPECT_FALSE(root.Exists(std::string("C/Store/Inbound/") + c.poison));
    EXPECT_FALSE(root.Exists("C/Store/Inbound/" + newer));
    // Kept like any applied file: the empty one is generation 001 now.
    EXPECT_EQ(root.Read(family + kind + "_Maintenance.001"), c.content);
  }
}

// Applied once across a run that dies: the journal says a file was applied
// and not consumed, so the next run finishes it (its copies are there
// already) without handing it to the stock-posting tool again. A file begun
// and never applied is applied again, with a warning.
TEST_F(Controller, AFileAppliedByARunThatDiedIsFinishedWithoutApplyingItAgain) {
  root.Write("C/POS/StockPost.exe", "#!/bin/sh\necho posted >> calls.txt\nexit 1\n");
  ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  const std::string content =
      "Item #,Description,Location,PurcUnits\r\n100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill\r\n";
  const auto waiting = [&] {
    root.Write("C/Store/Inbound/FDS_Maintenance.001", content);
    const timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, root.At("C/Store/Inbound/FDS_Maintenance.001").c_str(), times, 0);
  };
  const auto journalWithout = [&](std::size_t lastLines) {
    std::string journal = root.Read("C/Store/vexilo-journal.jsonl");
    for (std::size_t i = 0; i < lastLines; ++i)
      journal.erase(journal.rfind('\n', journal.size() - 2) + 1);
    root.Write("C/Store/vexilo-journal.jsonl", journal);
  };
  waiting();
  Start("localhost FDS");
  ASSERT_EQ(root.Read("C/POS/calls.txt"), "posted\n");
  const std::string journal = root.Read("C/Store/vexilo-journal.jsonl");
  for (const char* event : {"\"begin\"", "\"handed-off\"", "\"applied\"", "\"consumed\""}) {
    EXPECT_NE(journal.find(event), std::string::npos) << event << "\n" << journal;
  }

  // The run died after applying: no "consumed" line, the file still waits.
  journalWithout(1);
  waiting();
  view.messages.clear();
  Start("localhost FDS");
  EXPECT_EQ(root.Read("C/POS/calls.txt"), "posted\n") << "handed off once";
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDS_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), content);
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.001")) << "its copy was not made twice";
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("without being applied again"), std::string::npos)
      << view.messages[0];
  EXPECT_EQ(dialog->UnattendedExitStatus(), 0);

  // The run died while applying, before it handed the file off: "begin" is
  // its last word.
  journalWithout(3);
  ASSERT_EQ(root.Read("C/Store/vexilo-journal.jsonl").find("\"handed-off\""), std::string::npos);
  waiting();
  view.messages.clear();
  Start("localhost FDS");
  EXPECT_EQ(root.Read("C/POS/calls.txt"), "posted\nposted\n");
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("it is applied again"), std::string::npos) << view.messages[0];
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDS_Maintenance.001"));
}

// A run that handed an FDS file to the stock tool and recorded no outcome
// (here the tool is killed; a run killed meanwhile leaves the same journal)
// may have posted it. No run hands it off again on its own: an unattended
// run holds it and says what to check; the dialog asks the operator. Yes
// posts it again; No, then "applied already", finishes it without posting;
// No twice leaves it waiting, still held.
TEST_F(Controller, AHandOffWithoutOutcomeIsNeverRepeatedWithoutTheOperator) {
  const std::string content =
      "Item #,Description,Location,PurcUnits\r\n100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill\r\n"
      "200,Sugar,Dry store,BAG,LB,OZ,25,16,0.03,Mill\r\n";
  const std::string waiting = "C/Store/Inbound/FDS_Maintenance.001";
  const auto tool = [&](const char* end) {
    root.Write("C/POS/StockPost.exe", std::string("#!/bin/sh\necho posted >> calls.txt\n") + end);
    ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  };
  const auto postings = [&] {
    const std::string calls = root.Read("C/POS/calls.txt");
    return std::count(calls.begin(), calls.end(), '\n');
  };
  const auto lastEvent = [&] {
    const std::string journal = root.Read("C/Store/vexilo-journal.jsonl");
    const std::size_t at = journal.rfind("\"event\":\"") + 9;
    return journal.substr(at, journal.find('"', at) - at);
  };
  // An unattended run whose tool is killed while it posts.
  const auto handOffWithoutOutcome = [&] {
    root.Write(waiting, content);
    tool("kill -9 $$\n");
    testing::ScopedEnv pause("VEXILO_FDS_PAUSE_MS", "0");
    Start("localhost FDS");
    tool("exit 1\n");
  };

  handOffWithoutOutcome();
  EXPECT_EQ(postings(), 1);
  EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
  EXPECT_EQ(root.Read(waiting), content);
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
  EXPECT_EQ(lastEvent(), "handed-off");
  ASSERT_EQ(run().report.WaitingFiles().size(), 1u);
  const std::string killed = run().report.WaitingFiles()[0].why;
  EXPECT_NE(killed.find("StockPost.exe did not end normally: it may have posted part of"),
            std::string::npos)
      << killed;
  EXPECT_NE(killed.find("check C:\\POS\\StockPost.journal"), std::string::npos) << killed;
  EXPECT_NE(killed.find("accept it in the importer's window"), std::string::npos) << killed;

  // The next unattended run holds it, with the cause, and starts no tool.
  Start("localhost FDS");
  EXPECT_EQ(postings(), 1);
  EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
  EXPECT_EQ(root.Read(waiting), content);
  EXPECT_EQ(lastEvent(), "handed-off");
  ASSERT_EQ(run().report.WaitingFiles().size(), 1u);
  const std::string held = run().report.WaitingFiles()[0].why;
  EXPECT_NE(held.find("it may already be posted"), std::string::npos) << held;
  EXPECT_NE(held.find("check C:\\POS\\StockPost.journal"), std::string::npos) << held;
  EXPECT_FALSE(run().report.WaitingFiles()[0].expected) << "an operator must act";

  struct Case {
    const char* name;
    std::deque<bool> answers;
    std::size_t questions;
    int posted;     // postings the Accept adds
    bool consumed;  // archived and out of Inbound
    const char* last;
  };
  const Case cases[] = {
      {"no, not applied already", {false, false}, 2, 0, false, "handed-off"},
      {"yes", {true}, 1, 1, true, "consumed"},
      {"no, applied already", {false, true}, 2, 0, true, "consumed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!root.Exists(waiting)) handOffWithoutOutcome();
    std::filesystem::remove(root.At("C/Store/FDSmnt/FDS_Maintenance.000"));
    const auto before = postings();
    Start();
    dialog->SelectKind(MaintenanceKind::FDS);
    ASSERT_EQ(Names(run().inbound), (std::vector<std::string>{"FDS_Maintenance.001"}));
    Click(run().inbound, 0);
    view.questions.clear();
    view.answers = c.answers;
    dialog->OnAccept();
    ASSERT_EQ(view.questions.size(), c.questions);
    EXPECT_EQ(view.questions[0].rfind("C:\\Store\\Inbound\\FDS_Maintenance.001 was handed to "
                                      "StockPost.exe",
                                      0),
              0u)
        << view.questions[0];
    EXPECT_NE(view.questions[0].find("check C:\\POS\\StockPost.journal"), std::string::npos);
    EXPECT_NE(view.questions[0].find("Apply it again now?"), std::string::npos);
    EXPECT_EQ(postings(), before + c.posted);
    EXPECT_EQ(root.Exists(waiting), !c.consumed);
    EXPECT_EQ(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"), c.consumed);
    EXPECT_EQ(lastEvent(), c.last);
    if (!c.consumed) {
      EXPECT_NE(dialog->LastAcceptResult().find("stays waiting: it was handed to StockPost.exe"),
                std::string::npos)
          << dialog->LastAcceptResult();
    }
  }
}

TEST_F(Controller, ExeFromInboundIsInstalledArchivedAndConsumed) {
  root.Write("C/Store/Inbound/POSMAIN.EXE", "new program");
  root.Write("C/POS/POSMAIN.EXE", "old program");
  Start();
  dialog->SelectKind(MaintenanceKind::EXE);
  ASSERT_EQ(Names(run().inbound), (std::vector<std::string>{"POSMAIN.EXE"}));
  Click(run().inbound, 0);
  EXPECT_EQ(run().detail.CellText(0, 0), "POSMAIN.EXE");
  EXPECT_EQ(run().detail.ColumnCaption(0), "File Name           ");
  EXPECT_EQ(dialog->Loaded().records, 1);

  dialog->OnAccept();
  EXPECT_EQ(root.Read("C/POS/POSMAIN.EXE"), "new program");
  EXPECT_EQ(root.Read("C/Store/EXEmnt/POSMAIN.EXE"), "new program");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/POSMAIN.EXE"));
  EXPECT_EQ(run().inbound.RowCount(), 0);
  EXPECT_EQ(run().detail.RowCount(), 0);
  EXPECT_FALSE(run().state.IsCurrent(MaintenanceKind::EXE));

  // A second Accept does nothing: no kind is current any more.
  root.Write("C/POS/POSMAIN.EXE", "changed");
  dialog->OnAccept();
  EXPECT_EQ(root.Read("C/POS/POSMAIN.EXE"), "changed");
}

// The dialog applies nothing while another run holds the store: the operator
// is told, and the file stays loaded for an Accept once the store is free.
TEST_F(Controller, AcceptWhileAnotherRunHoldsTheStoreAppliesNothing) {
  root.Write("C/Store/Inbound/POSMAIN.EXE", "new program");
  Start();
  dialog->SelectKind(MaintenanceKind::EXE);
  Click(run().inbound, 0);
  view.messages.clear();
  view.explanations.clear();
  {
    platform::FileLock otherRun;
    ASSERT_EQ(otherRun.Acquire("C:\\Store\\vexilo.lock", 0), platform::FileLock::Status::Locked);
    dialog->OnAccept();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_NE(view.messages[0].find("[C:\\Store\\vexilo.lock] is locked"), std::string::npos)
        << view.messages[0];
    // The window's second paragraph says what to do.
    ASSERT_EQ(view.explanations.size(), 1u);
    EXPECT_NE(view.explanations[0].find("Accept again once it has finished"), std::string::npos)
        << view.explanations[0];
    EXPECT_TRUE(root.Exists("C/Store/Inbound/POSMAIN.EXE"));
    EXPECT_FALSE(root.Exists("C/POS/POSMAIN.EXE"));
  }
  dialog->OnAccept();
  EXPECT_EQ(root.Read("C/POS/POSMAIN.EXE"), "new program");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/POSMAIN.EXE"));
  // Between Accepts the dialog holds nothing: another run may take the store.
  platform::FileLock nextRun;
  EXPECT_EQ(nextRun.Acquire("C:\\Store\\vexilo.lock", 0), platform::FileLock::Status::Locked);
}

// A run killed half-way through a copy leaves its temporary file beside the
// target; the next unattended run on the store removes it.
TEST_F(Controller, UnattendedRunRemovesTheTemporaryCopiesOfEndedRuns) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = ".FDN_Maintenance.000:tmp-" + std::to_string(child) + "-5eed-0";
  const std::string alive = ".POSMAIN.EXE:tmp-" + std::to_string(::getpid()) + "-5eed-1";
  root.Write("C/Store/PLUmnt/" + dead, "half");
  root.Write("C/POS/" + alive, "half");
  Start("localhost EXE");
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/" + dead));
  EXPECT_TRUE(root.Exists("C/POS/" + alive));
  EXPECT_EQ(dialog->UnattendedExitStatus(), 0);
}

TEST_F(Controller, ExeFromArchiveIsReinstalledAndStaysArchived) {
  root.Write("C/Store/EXEmnt/POSMAIN.EXE", "archived program");
  Start();
  dialog->SelectKind(MaintenanceKind::EXE);
  ASSERT_EQ(Names(run().archive), (std::vector<std::string>{"POSMAIN.EXE"}));
  Click(run().archive, 0);
  dialog->OnAccept();
  EXPECT_EQ(root.Read("C/POS/POSMAIN.EXE"), "archived program");
  EXPECT_TRUE(root.Exists("C/Store/EXEmnt/POSMAIN.EXE"));
  EXPECT_EQ(Names(run().archive), (std::vector<std::string>{"POSMAIN.EXE"}));
}

TEST_F(Controller, ExeWhoseInstallFailsStaysWaiting) {
  root.Write("C/Store/Inbound/POSMAIN.EXE", "new program");
  // A directory where the program must go: the copy cannot replace it.
  root.MakeDirs("C/POS/POSMAIN.EXE");
  Start();
  dialog->SelectKind(MaintenanceKind::EXE);
  Click(run().inbound, 0);
  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/Store/Inbound/POSMAIN.EXE"));
  EXPECT_FALSE(root.Exists("C/Store/EXEmnt/POSMAIN.EXE"));
  ASSERT_EQ(view.messages.size(), 2u);
  EXPECT_NE(view.messages[1].find("C:\\POS\\POSMAIN.EXE"), std::string::npos);
}

TEST_F(Controller, FdnWithoutLinkCopiesAndDeletesNothingAndStaysCurrent) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  Start();
  dialog->SelectKind(MaintenanceKind::FDN);
  Click(run().inbound, 0);
  EXPECT_EQ(run().detail.RowCount(), 1);
  EXPECT_EQ(run().detail.CellText(0, 0), "1234 ");
  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.csv"));
  EXPECT_FALSE(root.Exists("C/Store/ALLmnt/FDN_Maintenance.csv"));
  EXPECT_TRUE(run().state.IsCurrent(MaintenanceKind::FDN));
}

TEST_F(Controller, FdnWithHostIsArchivedConsumedAndStaysCurrentForTheNextFile) {
  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started());
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  root.Write("C/Store/Inbound/FDN_Maintenance.002", "1235,DIET COLA,Diet cola,1.35,\n");
  Start();
  run().state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run()), 1);

  dialog->SelectKind(MaintenanceKind::FDN);
  ASSERT_EQ(Names(run().inbound),
            (std::vector<std::string>{"FDN_Maintenance.002", "FDN_Maintenance.001"}));
  Click(run().inbound, 1);
  dialog->OnAccept();
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.csv"),
            "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.000"),
            "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  EXPECT_EQ(root.Read("C/Store/ALLmnt/FDN_Maintenance.csv"),
            "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  EXPECT_EQ(Names(run().inbound), (std::vector<std::string>{"FDN_Maintenance.002"}));
  EXPECT_EQ(dialog->Loaded().marker, SourceMarker::None);
  EXPECT_EQ(dialog->Loaded().records, 0);
  EXPECT_FALSE(run().state.fdnView);
  EXPECT_TRUE(run().state.IsCurrent(MaintenanceKind::FDN));

  // Accept again with nothing loaded: nothing more is archived.
  dialog->OnAccept();
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.001"));

  // FDN is still current: the next file loads and applies without a kind button.
  Click(run().inbound, 0);
  dialog->OnAccept();
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.002"));
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.000"), "1235,DIET COLA,Diet cola,1.35,\n");
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.001"),
            "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
}

// Applying an older generation again: the shift by renaming moves that very
// file up by one, so every copy of it is taken before the shift.
TEST_F(Controller, FdnAppliedAgainFromTheArchiveKeepsItsOwnContentInEveryCopy) {
  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started());
  const std::string older = "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n";
  const std::string newer = "1234,COLA 12OZ,Cola 12 oz~ can,1.49,\n";
  root.Write("C/Store/PLUmnt/FDN_Maintenance.000", newer);
  root.Write("C/Store/PLUmnt/FDN_Maintenance.001", older);
  Start();
  run().state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run()), 1);

  dialog->SelectKind(MaintenanceKind::FDN);
  ASSERT_EQ(Names(run().archive),
            (std::vector<std::string>{"FDN_Maintenance.001", "FDN_Maintenance.000"}));
  Click(run().archive, 0);
  dialog->OnAccept();
  EXPECT_EQ(root.Read("C/Store/ALLmnt/FDN_Maintenance.csv"), older);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.csv"), older);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.000"), older);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.001"), newer);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.002"), older);
}

TEST_F(Controller, ClickOnNoRowSelectsNothing) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  Start();
  Click(run().inbound, -1);
  EXPECT_EQ(run().state.selectedInboundRow, -1);
  EXPECT_EQ(dialog->Loaded().name, "");
  EXPECT_EQ(run().detail.RowCount(), 0);
}

TEST_F(Controller, GivFromArchiveWithoutLinkStaysAndEmptiesTheDetailList) {
  root.Write("C/Store/GIVmnt/GIV_Maintenance.000",
             "header line that is long enough\n4011,APPLE,APPLES,1.99,,,,,,,,,,,,,,,,,,,,,,,,,\n");
  Start();
  dialog->SelectKind(MaintenanceKind::GIV);
  Click(run().archive, 0);
  EXPECT_EQ(run().detail.ColumnCaption(0), "SKU ");
  EXPECT_EQ(dialog->Loaded().records, 1);
  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/Store/GIVmnt/GIV_Maintenance.000"));
  EXPECT_EQ(run().detail.RowCount(), 0);
  EXPECT_EQ(dialog->Loaded().records, 0);
  EXPECT_EQ(dialog->Loaded().marker, SourceMarker::None);
  EXPECT_FALSE(run().state.IsCurrent(MaintenanceKind::GIV));
}

// A GIV file applied again from the archive list is one of the kept
// generations already: neither the GIV family nor the scales' family under
// PLMmnt may shift for it (a full family would lose its oldest generation),
// and no .csv copy appears.
TEST_F(Controller, GivAndPlmAppliedAgainFromTheArchiveLeaveTheirFamiliesAsTheyAre) {
  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started());
  const auto generation = [](int n) {
    char name[32];
    std::snprintf(name, sizeof name, "GIV_Maintenance.%03d", n);
    return std::string(name);
  };
  for (const char* family : {"C/Store/GIVmnt/", "C/Store/PLMmnt/"}) {
    for (int n = 0; n <= 100; ++n) {
      root.Write(family + generation(n), "header line that is long enough\n" +
                                             std::to_string(4000 + n) +
                                             ",APPLE,APPLES,1.99,,,,,,,,,,,,,,,,,,,,,,,,,\n");
    }
  }
  const auto contents = [this](const char* family) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(root.At(family))) {
      files[entry.path().filename().string()] =
          root.Read(std::string(family) + "/" + entry.path().filename().string());
    }
    return files;
  };
  const auto givBefore = contents("C/Store/GIVmnt");
  const auto plmBefore = contents("C/Store/PLMmnt");

  for (const MaintenanceKind kind : {MaintenanceKind::GIV, MaintenanceKind::PLM}) {
    SCOPED_TRACE(Info(kind).name);
    Start();
    run().state.hostPort = host.port();
    ASSERT_EQ(ConnectHost(run()), 1);
    dialog->SelectKind(kind);
    const std::vector<std::string> names = Names(run().archive);
    const auto row = std::find(names.begin(), names.end(), generation(50));
    ASSERT_NE(row, names.end());
    Click(run().archive, static_cast<int>(row - names.begin()));
    ASSERT_GT(dialog->Loaded().records, 0);
    dialog->OnAccept();
    EXPECT_EQ(contents("C/Store/GIVmnt"), givBefore);
    EXPECT_EQ(contents("C/Store/PLMmnt"), plmBefore);
  }
}

TEST_F(Controller, GivFromInboundWithoutLinkIsNotConsumed) {
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             "header line that is long enough\n4011,APPLE,APPLES,1.99,,,,,,,,,,,,,,,,,,,,,,,,,\n");
  Start();
  dialog->SelectKind(MaintenanceKind::GIV);
  Click(run().inbound, 0);
  dialog->OnAccept();
  EXPECT_TRUE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));
  EXPECT_EQ(Names(run().inbound), (std::vector<std::string>{"GIV_Maintenance.001"}));
}

TEST_F(Controller, PlumShowsTheHostChangeFileAndAKindButtonBringsTheListBack) {
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             "header line that is long "
             "enough\n4011,APPLE,APPLES,1.990,,345,,,12,,,,,FARM,,,,,,,,,,,,,,\n");
  Start();
  dialog->SelectKind(MaintenanceKind::PLM);
  Click(run().inbound, 0);
  // Loading under PLM writes the scales' file at once.
  ASSERT_TRUE(root.Exists("C/POS/hostchng.dat"));
  EXPECT_FALSE(view.editBoxVisible);
  dialog->OnAccept();
  EXPECT_TRUE(view.editBoxVisible);
  EXPECT_NE(view.editText.find("UPC000000004011"), std::string::npos);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));
  dialog->SelectKind(MaintenanceKind::GIV);
  EXPECT_FALSE(view.editBoxVisible);
}

struct LastAcceptCase {
  int records;
  const char* expected;
};

// What the window's status line says of an Accept: the records counted with
// a thousands separator, or why the file stayed where it was.
TEST_F(Controller, TheLastAcceptIsToldWithItsRecordsOrWhyTheFileStayed) {
  const LastAcceptCase cases[] = {
      {1, "GIV_Maintenance.001: 1 record applied"},
      {1204, "GIV_Maintenance.001: 1,204 records applied"},
  };
  for (const LastAcceptCase& c : cases) {
    SCOPED_TRACE(c.records);
    std::string file = "header line that is long enough\n";
    for (int i = 0; i < c.records; ++i)
      file += std::to_string(10000 + i) + ",APPLE,APPLES,1.990,,345,,,12,,,,,FARM\n";
    root.Write("C/Store/Inbound/GIV_Maintenance.001", file);
    Start();
    dialog->SelectKind(MaintenanceKind::PLM);
    Click(run().inbound, 0);
    EXPECT_EQ(dialog->LoadedFileName(), "GIV_Maintenance.001");
    dialog->OnAccept();
    EXPECT_EQ(dialog->LastAcceptResult(), c.expected);
    EXPECT_EQ(dialog->LoadedFileName(), "");
    EXPECT_NE(dialog->StatusLineText().find(std::string("Last Accept: ") + c.expected),
              std::string::npos);
  }

  // Without a host an FDN file stays waiting, stays loaded, and says why.
  root.Write("C/Store/Inbound/FDN_Maintenance.002", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  Start();
  EXPECT_EQ(dialog->LinkStatus(), "Host " + LinkTarget(run().state) + ": link down");
  dialog->SelectKind(MaintenanceKind::FDN);
  Click(run().inbound, 0);
  dialog->OnAccept();
  EXPECT_EQ(dialog->LastAcceptResult(),
            "FDN_Maintenance.002 stays waiting: the host link is absent");
  EXPECT_EQ(dialog->LoadedFileName(), "FDN_Maintenance.002");
}

// A second Accept does nothing once the first has finished its file; FDN
// stays current, and its merge would otherwise complain of an empty list.
TEST_F(Controller, ASecondAcceptDoesNothing) {
  vexilo::testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started()) << host.Errors();
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  Start();
  run().state.hostName = "127.0.0.1";
  run().state.hostPort = host.port();
  ASSERT_EQ(ConnectHost(run()), 1);
  view.messages.clear();
  dialog->SelectKind(MaintenanceKind::FDN);
  Click(run().inbound, 0);
  dialog->OnAccept();
  ASSERT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  const std::string first = dialog->LastAcceptResult();
  EXPECT_EQ(first, "FDN_Maintenance.001: 1 record applied");
  dialog->OnAccept();
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(dialog->LastAcceptResult(), first);
  // The kind's button starts afresh: Accept says again that nothing is loaded.
  dialog->SelectKind(MaintenanceKind::FDN);
  dialog->OnAccept();
  EXPECT_EQ(view.messages.size(), 1u);
}

TEST_F(Controller, UnattendedExeInstallsEveryWaitingFileAndEnds) {
  root.Write("C/Store/Inbound/A.EXE", "a");
  root.Write("C/Store/Inbound/b.exe", "b");
  root.Write("C/Store/Inbound/.EXE", "too short a name");
  Start("localhost EXE");
  EXPECT_EQ(view.endResult, kIdOk);
  EXPECT_TRUE(view.messages.empty());
  // Kept, and named for someone to rename: no run will take it.
  EXPECT_EQ(run().report.Causes(),
            std::vector<std::string>{"left waiting: C:\\Store\\Inbound\\.EXE (its name is "
                                     "shorter than 5 characters: rename it)"});
  EXPECT_EQ(root.Read("C/Store/Inbound/.EXE"), "too short a name");
  EXPECT_EQ(root.Read("C/POS/A.EXE"), "a");
  EXPECT_EQ(root.Read("C/POS/b.exe"), "b");
  EXPECT_EQ(root.Read("C/Store/EXEmnt/b.exe"), "b");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/A.EXE"));
  EXPECT_FALSE(root.Exists("C/Store/Inbound/b.exe"));
  EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
  EXPECT_EQ(run().report.Summary().size(), 2u);
}

// A view on which a transfer drops a new file into Inbound once the walk
// has installed its first file.
class ArrivalView : public RecordingView {
 public:
  std::function<bool()> arrive;  // true once it has dropped the file
  void ListsChanged() override {
    if (arrive && arrive()) arrive = nullptr;
  }
};

// The walk applies the files it listed, oldest first, each once; a file that
// arrives meanwhile is not lost: it waits for the next run.
TEST_F(Controller, UnattendedFileArrivingDuringTheWalkWaitsForTheNextRun) {
  for (const char* name : {"A.EXE", "B.EXE", "C.EXE"})
    root.Write(std::string("C/Store/Inbound/") + name, name);
  ArrivalView arrivals;
  arrivals.arrive = [this] {
    if (!root.Exists("C/POS/A.EXE")) return false;
    root.Write("C/Store/Inbound/AB.EXE", "arrived");
    return true;
  };
  {
    CImportDlg walk(arrivals, "localhost EXE");
    walk.OnInitDialog();
    for (const char* name : {"A.EXE", "B.EXE", "C.EXE"}) {
      EXPECT_EQ(root.Read(std::string("C/POS/") + name), name);
      EXPECT_FALSE(root.Exists(std::string("C/Store/Inbound/") + name));
    }
    EXPECT_EQ(walk.run().report.Summary().size(), 3u);
    EXPECT_EQ(root.Read("C/Store/Inbound/AB.EXE"), "arrived");
    EXPECT_EQ(walk.run().report.Causes(),
              std::vector<std::string>{"left waiting: " + walk.run().paths.inboundDir +
                                       "AB.EXE (arrived during the run: the next run takes it)"});
    EXPECT_EQ(walk.UnattendedExitStatus(), 1);
  }
  Start("localhost EXE");
  EXPECT_EQ(root.Read("C/POS/AB.EXE"), "arrived");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/AB.EXE"));
  EXPECT_EQ(dialog->UnattendedExitStatus(), 0);
}

TEST_F(Controller, UnattendedKindsAfterAMissingLinkStillRun) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  root.Write("C/Store/Inbound/A.EXE", "a");
  Start("localhost FDN EXE");
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(root.Read("C/POS/A.EXE"), "a");
  EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
  const auto& causes = run().report.Causes();
  ASSERT_EQ(causes.size(), 2u);
  EXPECT_NE(causes[0].find("absent"), std::string::npos);
  EXPECT_NE(causes[1].find("FDN_Maintenance.001"), std::string::npos);
}

// An unattended run connects only for a kind that needs the host and has a
// file waiting: a host that is down costs the other kinds nothing.
TEST_F(Controller, UnattendedRunConnectsOnlyForAHostKindWithAFileWaiting) {
  // The exchange with a host that never answers waits the tests' short budget.
  const testing::ScopedHostLinkTimings shortWaits(testing::kTestLinkTimings);
  struct Case {
    const char* commandLine;
    const char* waiting;
    bool connects;
  };
  for (const Case& c :
       {Case{"localhost EXE", "A.EXE", false}, Case{"localhost FDN EXE", "A.EXE", false},
        Case{"localhost FDN", "FDN_Maintenance.001", true}}) {
    SCOPED_TRACE(c.commandLine);
    // A listener that never accepts: a connect shows as a pending connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    testing::ScopedEnv port("VEXILO_HOST_PORT", std::to_string(ntohs(address.sin_port)));
    root.Write(std::string("C/Store/Inbound/") + c.waiting,
               "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");

    Start(c.commandLine);
    pollfd pending{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&pending, 1, 0), c.connects ? 1 : 0);
    dialog.reset();
    ::close(listener);
  }
}

// The dialog's link that failed at start-up is tried again by the Accept
// that needs it: once the host is back, the file is applied.
TEST_F(Controller, AcceptConnectsWhenTheLinkFailedAtStartUp) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  Start();
  const std::size_t startMessages = view.messages.size();
  ASSERT_GE(startMessages, 1u);
  EXPECT_EQ(view.messages[0], ConnectFailed());

  // Still down: the Accept says so again and the file stays.
  dialog->SelectKind(MaintenanceKind::FDN);
  Click(run().inbound, 0);
  dialog->OnAccept();
  ASSERT_EQ(view.messages.size(), startMessages + 1);
  EXPECT_EQ(view.messages.back(), ConnectFailed());
  EXPECT_TRUE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_FALSE(run().link);

  testing::PosHostProcess host({"--store", root.At("host.records")});
  ASSERT_TRUE(host.Started());
  run().state.hostPort = host.port();
  Click(run().inbound, 0);
  dialog->OnAccept();
  EXPECT_EQ(view.messages.size(), startMessages + 1) << "no message once the host is back";
  EXPECT_TRUE(run().link);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_TRUE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.000"));
}

// A kind step that finds nothing of its own must not walk the rows an earlier
// step left in the Inbound file list: here the FDN file left waiting for want
// of a link would be read as an FDS file (its one long line taken for the
// header) and consumed.
TEST_F(Controller, UnattendedStepWithNothingWaitingLeavesOtherKindsFilesAlone) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  Start("localhost FDN FDS");
  EXPECT_EQ(root.Read("C/Store/Inbound/FDN_Maintenance.001"),
            "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\n");
  EXPECT_TRUE(run().report.Summary().empty());
  EXPECT_EQ(dialog->UnattendedExitStatus(), 1);
}

}  // namespace
}  // namespace vexilo
