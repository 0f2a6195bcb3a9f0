// The plan of the waiting files: the order an unattended run takes them, the
// store's journal read as the run reads it (a file applied and not consumed
// is not applied again, a hand-off without outcome is held), and the newer
// files of a kind held back behind one that would wait.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hostlink/linked_run.h"
#include "output/journal_line.h"
#include "plan/waiting_plan.h"
#include "platform/digest.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::CommandFrames;
using testing::LinkedRun;
using testing::ScriptedHost;
using testing::TempRoot;

// One header line and one record. The first test writes it as both FDN files, so the newer file's
// plan reports that record as added against the scripted host.
const std::string kFdn =
    "PLU,ShortDescr,Long Description,Price 1\n"
    "9,COLA,Cola 12 oz can,1.99,,,,,\n";

// A report sink that keeps every callback in the order it arrives. Tests inspect the planned
// files, idle kinds and problems after PlanWaitingFiles returns.
struct Recorded : PlanReport {
  void Change(const FilePlan&, const PlanChange& change) override { changes.push_back(change); }
  void File(const FilePlan& plan) override { files.push_back(plan); }
  void NothingWaiting(MaintenanceKind kind) override { idle.push_back(kind); }
  void Problem(const std::string& cause) override { problems.push_back(cause); }
  std::vector<PlanChange> changes;
  std::vector<FilePlan> files;
  std::vector<MaintenanceKind> idle;
  std::vector<std::string> problems;
};

class WaitingPlan : public ::testing::Test {
 protected:
  // The store tree is made first so that Inbound and the journal's directory exist. Every test
  // plans as an unattended run.
  void SetUp() override {
    root.MakeStoreTree();
    lr.run.state.unattended = true;
  }

  // A journal line of `event` for the Inbound file `name` as it is now.
  void Journal(const std::string& kind, const std::string& name, const std::string& event,
               const std::string& cause = {}) {
    // Size, last-write time and digest are taken from the file as it is now, so the journal line
    // names exactly this content. An ASSERT failure here returns only from this helper.
    std::string digest;
    platform::FileStatus status;
    ASSERT_EQ(platform::Sha256HexOfFile("C:\\Store\\Inbound\\" + name, digest, &status),
              platform::ReadStatus::Ok);
    const FileIdentity file{kind, name, status.size, static_cast<std::int64_t>(status.lastWrite),
                            digest};
    JournalEvent e;
    e.event = event;
    e.records = 1;
    e.of = 1;
    e.cause = cause;
    // Lines accumulate in call order, and the whole journal is rewritten each time. The timestamp
    // and run id are fixed, so only kind, name, event and cause vary between lines.
    journal += FormatEventLine("2026-12-13T08:00:00Z", "run-1", file, e) + "\n";
    root.Write("C/Store/vexilo-journal.jsonl", journal);
  }

  // Builds a flag per kind, indexed by Index(kind). Kinds not listed stay false, so the plan takes
  // only the requested kinds.
  int Plan(std::initializer_list<MaintenanceKind> kinds) {
    std::array<bool, kKindCount> requested{};
    for (const MaintenanceKind kind : kinds)
      requested[static_cast<std::size_t>(Index(kind))] = true;
    return PlanWaitingFiles(lr.run, requested, report);
  }

  TempRoot root;
  LinkedRun lr;
  std::map<std::string, std::string> store;
  // The scripted host answers from the `store` map, which starts empty. Any record the plan looks
  // up is therefore new to the host.
  ScriptedHost host{ScriptedHost::RecordKeeper(store)};
  std::string journal;
  Recorded report;
};

TEST_F(WaitingPlan, TheJournalSaysWhatARunWouldNotApplyAgain) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdn);
  root.Write("C/Store/Inbound/FDN_Maintenance.002", kFdn);
  root.Write("C/Store/Inbound/FDS_Maintenance.001",
             "Item #,Description,Location,PurcUnits,InvUnits\n"
             "BUN-4IN,Burger buns 4 in,Dry store,CASE,EACH\n");
  Journal("FDN", "FDN_Maintenance.001", "begin");
  Journal("FDN", "FDN_Maintenance.001", "applied");
  Journal("FDS", "FDS_Maintenance.001", "begin");
  Journal("FDS", "FDS_Maintenance.001", "handed-off", "handed to StockPost.exe");
  lr.run.state.hostName = "127.0.0.1";
  lr.run.state.hostPort = host.port();
  // A snapshot of the journal before planning, compared at the end to show that planning appends
  // nothing.
  const std::string before = root.Read("C/Store/vexilo-journal.jsonl");

  const int status = Plan({MaintenanceKind::FDN, MaintenanceKind::FDS});

  // Status 1 comes with the handed-off FDS file held for an operator.
  EXPECT_EQ(status, 1);
  ASSERT_EQ(report.files.size(), 3u);
  EXPECT_EQ(report.files[0].file, "FDN_Maintenance.001");
  EXPECT_EQ(report.files[0].records, 0);
  EXPECT_NE(report.files[0].note.find("consumed without being applied again"), std::string::npos);
  EXPECT_EQ(report.files[0].error, "");
  // The next file is planned as ever: the host's record is new.
  EXPECT_EQ(report.files[1].file, "FDN_Maintenance.002");
  EXPECT_EQ(report.files[1].added, 1);
  EXPECT_EQ(report.files[2].kind, MaintenanceKind::FDS);
  EXPECT_NE(report.files[2].error.find("held for an operator: it was handed to StockPost.exe"),
            std::string::npos)
      << report.files[2].error;
  // Planning queries the host once and never writes to it.
  EXPECT_EQ(CommandFrames(host, kCommandRead).size(), 1u);
  EXPECT_TRUE(CommandFrames(host, kCommandWrite).empty());
  EXPECT_EQ(root.Read("C/Store/vexilo-journal.jsonl"), before);
}

TEST_F(WaitingPlan, OldestFirstAndTheNewerFilesWaitBehindOneThatWouldWait) {
  root.Write("C/Store/Inbound/FDN_Maintenance.10", kFdn);
  root.Write("C/Store/Inbound/FDN_Maintenance.9", kFdn);
  // A four-character name, refused as a problem rather than planned as an EXE file.
  root.Write("C/Store/Inbound/.EXE", "a name too short to be taken");
  // No host answers: the link is absent.
  lr.run.state.hostName = "127.0.0.1";
  // A port nobody listens on, so the first FDN file meets an absent host link.
  lr.run.state.hostPort = root.closedHostPort();

  EXPECT_EQ(Plan({MaintenanceKind::FDN, MaintenanceKind::EXE}), 1);

  ASSERT_EQ(report.files.size(), 2u);
  // Oldest first by number: .9 comes before .10, although "10" sorts before "9" as text.
  EXPECT_EQ(report.files[0].file, "FDN_Maintenance.9");
  EXPECT_NE(report.files[0].error.find("the host link is absent"), std::string::npos);
  EXPECT_EQ(report.files[1].file, "FDN_Maintenance.10");
  // Once .9 would wait, the newer .10 of the same kind is held behind it rather than planned on
  // its own.
  EXPECT_EQ(report.files[1].error, "waiting behind FDN_Maintenance.9, it would not be applied");
  // EXE was requested but its only file was refused, so the kind is reported as having nothing
  // waiting.
  EXPECT_EQ(report.idle, std::vector<MaintenanceKind>{MaintenanceKind::EXE});
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_EQ(report.problems[0],
            "C:\\Store\\Inbound\\.EXE is never taken: its name is shorter than 5 characters: "
            "rename it");
  // A failing plan creates neither a journal nor the lock file.
  EXPECT_FALSE(root.Exists("C/Store/vexilo-journal.jsonl"));
  EXPECT_FALSE(root.Exists("C/Store/vexilo.lock"));
}

}  // namespace
}  // namespace vexilo
