/*
 * Tests for handing an FDS maintenance file to the external tool StockPost.exe and for what its
 * end means for the file. Accept loads the inbound file and runs the controller's hand-off and
 * finishing step through testing::AcceptLoaded. The file is copied into the POS directory as
 * FDS_Maintenance.csv, and the tool runs there with the arguments INV-R FDS. Depending on how the
 * tool ends, the file is archived into FDSmnt (the csv plus a rotated .000) and consumed, kept
 * waiting, or held with an unknown outcome. Tool doubles are shell scripts that leave args.txt,
 * cwd.txt and seen.csv behind as evidence. HandOffRecord lets a test watch the record made before
 * the tool starts.
 */
#include "output/fds_handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/hand_off.h"
#include "output_fixture.h"
#include "support/accept.h"
#include "support/scoped_env.h"

namespace vexilo {
namespace {

using testing::OutputRun;
using testing::ScopedEnv;

constexpr const char* kSource = "C/Store/Inbound/FDS_Maintenance.001";
constexpr const char* kContent =
    "Item,Description,Location,PurcUnits,InvUnits,MenuUnits,P2I,I2M,Price,Vendor,Day,ROP,ROQ,MOQ\n"
    "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\n"
    "200,Sugar,Dry store,BAG,LB,OZ,25,16,0.03,Mill,1,5,10,2\n";
// The message the view receives when the tool could not be started.
constexpr const char* kQuillmark = "Error executing Shell Execute  -- Quillmark";

// A hand-off record that notes what the processor tells it, and whether the
// tool had started by then (the tool doubles leave args.txt).
class NotedHandOff : public HandOffRecord {
 public:
  // HandingOff is called once per hand-off before the tool starts. Its return value decides
  // whether the tool may run: returning false keeps the file waiting without starting the tool.
  // OutcomeUnknown is called only for the Held outcomes.
  explicit NotedHandOff(const testing::TempRoot& root, bool recordable = true)
      : root_(root), recordable_(recordable) {}
  bool HandingOff(const std::string& unsettled) override {
    ++handOffs;
    // Every tool double writes args.txt, so its presence here would mean the tool ran before the
    // hand-off was recorded.
    toolStartedFirst = root_.Exists("C/POS/args.txt");
    said = unsettled;
    return recordable_;
  }
  void OutcomeUnknown() override { unknown = true; }

  int handOffs = 0;
  bool toolStartedFirst = false;
  std::string said;
  bool unknown = false;

 private:
  // Held by reference: the fixture's root must outlive the record.
  const testing::TempRoot& root_;
  bool recordable_;
};

class FdsHandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    t.root.Write(kSource, kContent);
    t.file.marker = SourceMarker::Inbound;
    t.file.path = "C:\\Store\\Inbound\\FDS_Maintenance.001";
    // Two records, so the file has something to apply; a count of 0 makes ApplyFdsMaintenance do
    // nothing.
    t.file.records = 2;
  }

  // A stand-in for the tool that records what it was given and ends with
  // `exitStatus`.
  void WriteToolDouble(int exitStatus) const {
    // PATH is reset inside the script because the fixture's PATH points at an empty directory. The
    // script records one argument per line, the physical working directory and a copy of the csv
    // it found there.
    const std::string script =
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "printf '%s\\n' \"$@\" > args.txt\n"
        "pwd -P > cwd.txt\n"
        "cp FDS_Maintenance.csv seen.csv\n"
        "exit " +
        std::to_string(exitStatus) + "\n";
    t.root.Write("C/POS/StockPost.exe", script);
    // The double must be executable to run.
    chmod(t.root.At("C/POS/StockPost.exe").c_str(), 0755);
  }

  // Accepts the loaded file as the controller does: the hand-off, then the
  // finishing step. The file is loaded again first when a previous Accept
  // consumed it.
  Outcome Accept() {
    // A consumed source is written again, so loops can call Accept once per pass.
    if (!t.root.Exists(kSource)) t.root.Write(kSource, kContent);
    t.file.marker = SourceMarker::Inbound;
    t.file.records = 2;
    return testing::AcceptLoaded(t.run, MaintenanceKind::FDS, t.file);
  }

  std::string PosDirectory() const {
    // Canonical form, to match the double's `pwd -P`, which resolves symbolic links.
    return std::filesystem::canonical(t.root.At("C/POS")).string();
  }

  void ExpectArchived() const {
    EXPECT_EQ(t.root.Read("C/Store/FDSmnt/FDS_Maintenance.csv"), kContent);
    EXPECT_EQ(t.root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kContent);
  }

  OutputRun t;
  // Declared after t, so t.root exists when its path is taken. PATH points at an empty directory
  // so no StockPost.exe is found there unless a test sets its own. The zero pause keeps the other
  // tests fast.
  ScopedEnv noToolOnPath_{"PATH", t.root.At("empty-path")};
  ScopedEnv shortPause_{"VEXILO_FDS_PAUSE_MS", "0"};
};

// Exit status 1 means the whole file was posted. The older .000 rotates to .001, the new content
// becomes both the FDSmnt csv and .000, the source is consumed and nothing is reported.
TEST_F(FdsHandOff, ToolThatSucceedsGetsTheFileInThePosDirectoryAndTheFileIsArchived) {
  WriteToolDouble(1);
  t.root.Write("C/Store/FDSmnt/FDS_Maintenance.000", "older");
  t.run.state.unattended = true;
  // The longest pause there is: had the run paused, it would have taken
  // this whole minute.
  ScopedEnv longPause("VEXILO_FDS_PAUSE_MS", "60000");
  const auto started = std::chrono::steady_clock::now();
  Accept();
  // Well under the 60 s pause, so a successful tool causes no pause, even unattended.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60000))
      << "paused";

  EXPECT_EQ(t.root.Read("C/POS/args.txt"), "INV-R\nFDS\n");
  EXPECT_EQ(t.root.Read("C/POS/cwd.txt"), PosDirectory() + "\n");
  EXPECT_EQ(t.root.Read("C/POS/seen.csv"), kContent);
  ExpectArchived();
  EXPECT_EQ(t.root.Read("C/Store/FDSmnt/FDS_Maintenance.001"), "older");
  EXPECT_TRUE(t.view.messages.empty());
  EXPECT_FALSE(t.root.Exists(kSource)) << "consumed";
  EXPECT_FALSE(t.run.report.Failed());
  EXPECT_TRUE(t.run.report.Causes().empty());
  EXPECT_EQ(t.view.waitDepth, 0);
}

// Exit status 0 is not a status the tool gives. The file is still archived and consumed, and the
// run pauses at least the 150 ms set in both modes. Only the unattended run records a cause, which
// quotes "exit status 0".
TEST_F(FdsHandOff, ToolThatFailsIsSilentInTheDialogReportedWhenUnattendedAndTheFileIsArchived) {
  WriteToolDouble(0);
  for (bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "dialog");
    t.run.state.unattended = unattended;
    ScopedEnv pause("VEXILO_FDS_PAUSE_MS", "150");
    const auto started = std::chrono::steady_clock::now();
    Accept();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150))
        << "paused";
    EXPECT_TRUE(t.view.messages.empty());
    ExpectArchived();
    EXPECT_FALSE(t.root.Exists(kSource)) << "consumed";
    if (unattended) {
      ASSERT_EQ(t.run.report.Causes().size(), 1u);
      EXPECT_NE(t.run.report.Causes()[0].find("exit status 0"), std::string::npos);
    } else {
      EXPECT_TRUE(t.run.report.Causes().empty());
    }
  }
}

// A tool that never started never saw the file: it stays waiting, unarchived.
TEST_F(FdsHandOff, MissingToolIsReportedAndTheFileKeepsWaiting) {
  for (bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "dialog");
    // Cleared each pass because the messages are compared as a whole vector.
    t.view.messages.clear();
    t.run.state.unattended = unattended;
    Accept();
    EXPECT_EQ(t.view.messages, std::vector<std::string>{kQuillmark});
    // The csv was already copied into the POS directory before the start failed, but the source
    // was neither archived nor consumed.
    EXPECT_EQ(t.root.Read("C/POS/FDS_Maintenance.csv"), kContent);
    EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
    EXPECT_EQ(t.root.Read(kSource), kContent) << "kept waiting";
    if (unattended) {
      // Which file the tool never saw, and why: the message says neither.
      ASSERT_EQ(t.run.report.Causes().size(), 1u);
      EXPECT_NE(t.run.report.Causes()[0].find("FDS_Maintenance.001 was not posted"),
                std::string::npos)
          << t.run.report.Causes()[0];
      EXPECT_NE(t.run.report.Causes()[0].find("not found"), std::string::npos)
          << t.run.report.Causes()[0];
      EXPECT_TRUE(t.view.explanations.empty()) << "unattended: the message alone";
    } else {
      EXPECT_TRUE(t.run.report.Causes().empty());
      // The operator learns why and what to do in the second paragraph.
      ASSERT_EQ(t.view.explanations.size(), 1u);
      for (const char* said :
           {"StockPost.exe was not started (not found in C:\\POS",
            "FDS_Maintenance.001 was posted and it stays waiting", "then Accept again"}) {
        EXPECT_NE(t.view.explanations[0].find(said), std::string::npos)
            << said << " in " << t.view.explanations[0];
      }
      // Cleared so the unattended pass can check that no explanation appears.
      t.view.explanations.clear();
    }
  }
}

// What the tool's end means for the file: posted (in whole, or the lines
// that passed) and finished; nothing posted and waiting for the next run; or
// not known, and held without an outcome for an operator. Each hand-off is
// recorded before the tool starts.
TEST_F(FdsHandOff, TheToolsEndDecidesWhatBecomesOfTheFile) {
  // Consumed means archived and the source removed. Waits means neither. Held means the source
  // stays, nothing is archived and OutcomeUnknown is called.
  enum class Then { Consumed, Waits, Held };
  struct Case {
    const char* name;
    const char* toolEnd;  // the double's last command
    Then then;
    const char* said;  // in the outcome's reason; nullptr: no reason
  };
  const Case cases[] = {
      {"posted", "exit 1", Then::Consumed, nullptr},
      {"some lines rejected", "exit 2", Then::Consumed,
       "some lines were posted: do not send it again"},
      {"file unreadable", "exit 3", Then::Waits,
       "nothing of C:\\Store\\Inbound\\FDS_Maintenance.001 was posted"},
      {"bad arguments", "exit 4", Then::Waits, "(it refused the arguments INV-R FDS"},
      {"journal not written", "exit 5", Then::Waits,
       "(it could not write its journal C:\\POS\\StockPost.journal"},
      {"journal partly written", "exit 6", Then::Held,
       "it may have posted part of C:\\Store\\Inbound\\FDS_Maintenance.001; check "
       "C:\\POS\\StockPost.journal"},
      {"killed", "kill -9 $$", Then::Held, "StockPost.exe did not end normally"},
      {"a status the tool does not give", "exit 0", Then::Consumed,
       "which does not say what it posted"},
  };
  t.run.state.unattended = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.root.Write("C/POS/StockPost.exe",
                 std::string("#!/bin/sh\nPATH=/usr/bin:/bin\n: > args.txt\n") + c.toolEnd + "\n");
    chmod(t.root.At("C/POS/StockPost.exe").c_str(), 0755);
    // Cleared so each case proves its own run and archive.
    std::filesystem::remove(t.root.At("C/POS/args.txt"));
    std::filesystem::remove(t.root.At("C/Store/FDSmnt/FDS_Maintenance.000"));
    // A fresh report, so Causes holds only this case's entry.
    t.run.report = RunReport();
    NotedHandOff record(t.root);
    t.run.handOff = &record;
    const Outcome outcome = Accept();
    // Unset before record goes out of scope at the end of the pass.
    t.run.handOff = nullptr;

    EXPECT_TRUE(t.root.Exists("C/POS/args.txt")) << "the tool ran";
    EXPECT_EQ(record.handOffs, 1);
    EXPECT_FALSE(record.toolStartedFirst) << "recorded after the tool started";
    // Whatever the outcome, the recorded text points at the tool's journal.
    EXPECT_NE(record.said.find("check C:\\POS\\StockPost.journal"), std::string::npos)
        << record.said;
    EXPECT_EQ(record.unknown, c.then == Then::Held);
    EXPECT_EQ(t.root.Exists(kSource), c.then != Then::Consumed) << "consumed";
    EXPECT_EQ(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"), c.then == Then::Consumed)
        << "archived";
    if (c.said == nullptr) {
      // A full post gives Applied and no failure.
      EXPECT_EQ(outcome.status, Outcome::Status::Applied);
      EXPECT_FALSE(t.run.report.Failed());
      continue;
    }
    EXPECT_NE(outcome.reason.find(c.said), std::string::npos) << outcome.reason;
    // What may have been posted is never called "not posted".
    if (c.then != Then::Waits) {
      EXPECT_EQ(outcome.reason.find("not posted"), std::string::npos) << outcome.reason;
    }
    ASSERT_EQ(t.run.report.Causes().size(), 1u);
    EXPECT_NE(t.run.report.Causes()[0].find(c.said), std::string::npos) << t.run.report.Causes()[0];
  }
}

// A hand-off the journal cannot record is not made: the tool is not started
// and the file stays waiting.
TEST_F(FdsHandOff, AHandOffThatCannotBeRecordedStartsNoTool) {
  // Exit status 1 would post, so the only reason nothing runs is the refused record.
  WriteToolDouble(1);
  t.run.state.unattended = true;
  NotedHandOff record(t.root, false);
  t.run.handOff = &record;
  const Outcome outcome = Accept();
  t.run.handOff = nullptr;
  EXPECT_EQ(record.handOffs, 1);
  EXPECT_FALSE(t.root.Exists("C/POS/args.txt")) << "the tool was started";
  EXPECT_EQ(outcome.status, Outcome::Status::KeepWaiting);
  EXPECT_NE(outcome.reason.find("journal could not be written"), std::string::npos)
      << outcome.reason;
  EXPECT_EQ(t.root.Read(kSource), kContent);
  EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
}

// When the POS directory holds no tool, it is found on PATH and still runs with the POS directory
// as its working directory. RunFdsTool returns the double's exit status, 1.
TEST_F(FdsHandOff, ToolIsFoundOnThePathWhenThePosDirectoryHasNone) {
  t.root.Write("bin/StockPost.exe", "#!/bin/sh\npwd -P > where.txt\nexit 1\n");
  chmod(t.root.At("bin/StockPost.exe").c_str(), 0755);
  ScopedEnv path("PATH", t.root.At("bin"));
  std::string failure;
  EXPECT_EQ(RunFdsTool(t.run, t.file.path, failure), 1);
  EXPECT_EQ(t.root.Read("C/POS/where.txt"), PosDirectory() + "\n");
  EXPECT_TRUE(t.view.messages.empty());
}

// No POS directory: the outcome is KeepWaiting with no message, nothing is archived and the source
// keeps its content. Only the unattended pass adds a cause, since the report is not reset between
// passes.
TEST_F(FdsHandOff, MissingPosDirectoryHandsOffNothingAndKeepsTheFile) {
  WriteToolDouble(1);
  std::filesystem::remove_all(t.root.At("C/POS"));
  for (bool unattended : {false, true}) {
    SCOPED_TRACE(unattended ? "unattended" : "dialog");
    t.run.state.unattended = unattended;
    EXPECT_EQ(Accept().status, Outcome::Status::KeepWaiting);
    EXPECT_TRUE(t.view.messages.empty());
    EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.csv"));
    EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
    EXPECT_EQ(t.root.Read(kSource), kContent);
    EXPECT_EQ(t.run.report.Causes().size(), unattended ? 1u : 0u);
  }
  // The single cause, left by the unattended pass, names the source file.
  EXPECT_NE(t.run.report.Causes()[0].find("FDS_Maintenance.001"), std::string::npos);
}

TEST_F(FdsHandOff, SourceStillBeingWrittenIsNotHandedOff) {
  WriteToolDouble(1);
  // An open write handle on the source during Accept; the outcome must be KeepWaiting.
  const int writer = open(t.root.At(kSource).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(Accept().status, Outcome::Status::KeepWaiting);
  close(writer);
  EXPECT_EQ(t.root.Read(kSource), kContent);
  // Nothing was copied to the POS directory, run or archived.
  EXPECT_FALSE(t.root.Exists("C/POS/FDS_Maintenance.csv"));
  EXPECT_FALSE(t.root.Exists("C/POS/args.txt"));
  EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.csv"));
}

TEST_F(FdsHandOff, MissingSourceOrNothingToApplyRunsNothing) {
  WriteToolDouble(1);
  // A record count of 0 leaves the view without messages.
  t.file.records = 0;
  ApplyFdsMaintenance(t.run, t.file);
  EXPECT_TRUE(t.view.messages.empty());

  t.file.records = 2;
  std::filesystem::remove(t.root.At(kSource));
  ApplyFdsMaintenance(t.run, t.file);
  // A missing source gives exactly this message and starts no tool.
  EXPECT_EQ(t.view.messages,
            std::vector<std::string>{
                "Import File [C:pos FDS_Maintenance.csv\n  NOT found--Update aborted"});
  EXPECT_FALSE(t.root.Exists("C/POS/args.txt"));
  EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.csv"));
}

// A directory at .001 blocks rotating .000 upward. The single message names .000, .000 keeps
// "older" and the source stays waiting.
TEST_F(FdsHandOff, FailedRotationKeepsTheFile) {
  WriteToolDouble(1);
  t.root.Write("C/Store/FDSmnt/FDS_Maintenance.000", "older");
  t.root.MakeDirs("C/Store/FDSmnt/FDS_Maintenance.001");
  Accept();
  EXPECT_EQ(t.root.Read(kSource), kContent) << "kept waiting";
  ASSERT_EQ(t.view.messages.size(), 1u);
  EXPECT_NE(t.view.messages[0].find("FDS_Maintenance.000"), std::string::npos);
  EXPECT_EQ(t.root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), "older");
}

// Remote store paths put inbound and FDSmnt under UNC/BOH1 in the root. The tool still gets the
// file in the local C/POS, while the archive goes to the remote FDSmnt and the local FDSmnt stays
// empty.
TEST_F(FdsHandOff, RemoteStoreArchivesThereButHandsOffLocally) {
  WriteToolDouble(1);
  t.run.paths = ComputeStorePaths("BOH1", "STORE7");
  t.root.Write("UNC/BOH1/C/Store/Inbound/FDS_Maintenance.001", kContent);
  t.root.MakeDirs("UNC/BOH1/C/Store/FDSmnt");
  t.file.path = t.run.paths.inboundDir + "FDS_Maintenance.001";
  Accept();
  EXPECT_EQ(t.root.Read("C/POS/seen.csv"), kContent);
  EXPECT_EQ(t.root.Read("UNC/BOH1/C/Store/FDSmnt/FDS_Maintenance.000"), kContent);
  EXPECT_FALSE(t.root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
}

}  // namespace
}  // namespace vexilo
