// The preset record merge: records of types 14 and 23 written as they stand,
// then the ALLmnt copy, the BINmnt generations and the Inbound file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "hostlink/linked_run.h"
#include "hostlink/merges.h"
#include "support/accept.h"
#include "support/chosen_file.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::AcceptLoaded;
using testing::ChosenFile;
using testing::CommandFrames;
using testing::LinkedRun;
using testing::ScriptedHost;
using testing::SeenFrame;
using testing::TempRoot;

// 256 bytes: the 2-character type then 254 fill bytes, with a NUL at offset 10.
std::string PresetRecord(const std::string& type, char fill) {
  std::string record = type + std::string(254, fill);
  record[10] = '\0';  // records are binary
  return record;
}

// PRS is made the current kind before each test; FromInbound writes a file into Inbound and takes
// it as the loaded file through ChosenFile.
class PresetMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeStoreTree();
    lr.run.state.SetCurrent(MaintenanceKind::PRS, true);
  }
  void FromInbound(const std::string& name, const std::string& content) {
    root.Write("C/Store/Inbound/" + name, content);
    file = ChosenFile(lr.run, MaintenanceKind::PRS, SourceMarker::Inbound, name, 1);
  }
  TempRoot root;
  LinkedRun lr;
  LoadedFile file;
  std::map<std::string, std::string> store;
};

TEST_F(PresetMerge, SendsTypes14And23InFileOrderThenArchivesAndConsumes) {
  const std::string r1 = PresetRecord("14", 'a'), r2 = PresetRecord("23", 'b'),
                    r3 = PresetRecord("15", 'c'),
                    r4 = std::string("1\0", 2) + std::string(254, 'd'),
                    r5 = PresetRecord("14", 'e');
  // Five 256-byte records of types 14, 23, 15, "1\0" and 14, then 232 leftover bytes; only types
  // 14 and 23 are sent, in file order, and the leftover, shorter than a record, is neither sent
  // nor counted.
  const std::string content = r1 + r2 + r3 + r4 + r5 + std::string(232, 'z');
  FromInbound("PRS_BIN.001", content);
  // Three older generations, each holding its own suffix as text, so the shift shows in their
  // contents.
  for (const char* g : {"000", "001", "002"})
    root.Write(std::string("C/Store/BINmnt/PRS_BIN.") + g, g);
  // Detail row 0 gets a cell, which the accept is expected to clear.
  lr.run.detail.PutCell(0, 0, "x");  // the summary row goes
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);

  AcceptLoaded(lr.run, MaintenanceKind::PRS, file);

  const auto writes = CommandFrames(host, 9, 3);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].data, r1 + std::string(2, '\0'));
  EXPECT_EQ(writes[1].data, r2 + std::string(2, '\0'));
  EXPECT_EQ(writes[2].data, r5 + std::string(2, '\0'));
  EXPECT_EQ(writes[2].bytes.size(), 270u);
  // One position per whole record, 0 to 4, with upper bound 5; the leftover bytes add none.
  EXPECT_EQ(lr.view.progressPositions, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(lr.view.progressUpper, 5);
  EXPECT_FALSE(lr.view.progressVisible);
  EXPECT_TRUE(lr.view.messages.empty());

  EXPECT_EQ(file.path, "C:\\Store\\Inbound\\PRS_BIN.001");
  EXPECT_EQ(lr.run.detail.RowCount(), 0);
  // ALLmnt gets a .000 copy, and the Inbound file is gone.
  EXPECT_EQ(root.Read("C/Store/ALLmnt/PRS_BIN.000"), content);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/PRS_BIN.001"));
  // The applied file is the newest generation, the others moved up by one.
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.000"), content);
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.001"), "000");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.002"), "001");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.003"), "002");
}

TEST_F(PresetMerge, ArchivedFileIsReappliedAndStaysInBinMnt) {
  for (const char* g : {"000", "001", "002", "003"})
    root.Write(std::string("C/Store/BINmnt/PRS_BIN.") + g, PresetRecord("23", g[2]));
  file = ChosenFile(lr.run, MaintenanceKind::PRS, SourceMarker::Archive, "PRS_BIN.003", 1);
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);

  AcceptLoaded(lr.run, MaintenanceKind::PRS, file);

  EXPECT_EQ(file.path, "C:\\Store\\BINmnt\\PRS_BIN.003");
  ASSERT_EQ(CommandFrames(host, 9, 1).size(), 1u);
  // The applied copy becomes .000 and the old .003 moves up to .004, so the same bytes sit in
  // BINmnt twice; ALLmnt gets them too.
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.000"), PresetRecord("23", '3'));
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.004"), PresetRecord("23", '3'));
  EXPECT_EQ(root.Read("C/Store/ALLmnt/PRS_BIN.000"), PresetRecord("23", '3'));
}

TEST_F(PresetMerge, WithoutLinkNothingAtAll) {
  FromInbound("PRS_BIN.001", PresetRecord("14", 'a'));
  // No link: the file stays in Inbound and no copy appears in ALLmnt or BINmnt.
  AcceptLoaded(lr.run, MaintenanceKind::PRS, file);
  EXPECT_TRUE(lr.view.messages.empty());
  EXPECT_TRUE(root.Exists("C/Store/Inbound/PRS_BIN.001"));
  EXPECT_FALSE(root.Exists("C/Store/ALLmnt/PRS_BIN.000"));
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.000"));
}

TEST_F(PresetMerge, MissingSourceIsReportedOnlyInteractively) {
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  // The chosen name has no file behind it.
  file = ChosenFile(lr.run, MaintenanceKind::PRS, SourceMarker::Inbound, "PRS_BIN.009");
  MergePresetRecords(lr.run, file);
  // The interactive miss gives this text; the unattended call adds nothing, and neither call sends
  // a frame.
  EXPECT_EQ(lr.view.messages, (std::vector<std::string>{" NO PRESET Items are in Mnt LIST"}));
  lr.run.state.unattended = true;
  MergePresetRecords(lr.run, file);
  EXPECT_EQ(lr.view.messages.size(), 1u);
  EXPECT_TRUE(host.frames().empty());
}

// Whole files or nothing: a file of which a record did not reach the host
// stays waiting, unarchived, to be sent again whole.
TEST_F(PresetMerge, FailedWritesAreReportedAndKeepTheFileWaiting) {
  FromInbound("PRS_BIN.001",
              PresetRecord("14", 'a') + PresetRecord("23", 'b') + PresetRecord("14", 'c'));
  int n = 0;
  // Only the second frame gets the normal reply, so two of the three records are refused.
  ScriptedHost host([&](const SeenFrame&) {
    return ++n == 2 ? testing::HostAnswer{testing::ReplyFrame(std::string(5, '\0'))}
                    : testing::RefusedWrite();
  });
  lr.Connect(host);
  lr.run.state.unattended = true;

  AcceptLoaded(lr.run, MaintenanceKind::PRS, file);

  EXPECT_EQ(lr.view.messages,
            (std::vector<std::string>{"2 of 3 preset records were not written to the host from "
                                      "file [C:\\Store\\Inbound\\PRS_BIN.001]"}));
  EXPECT_TRUE(lr.run.report.Failed());
  // Nothing is archived in BINmnt or ALLmnt, and the Inbound file stays to be sent whole again.
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.000"));
  EXPECT_FALSE(root.Exists("C/Store/ALLmnt/PRS_BIN.000"));
  EXPECT_TRUE(root.Exists("C/Store/Inbound/PRS_BIN.001"));
  ASSERT_EQ(lr.run.report.Causes().size(), 1u);
  EXPECT_NE(lr.run.report.Causes()[0].find("2 of 3 preset records not applied"), std::string::npos);
}

TEST_F(PresetMerge, FileStaysWaitingWhenTheAllMntCopyFails) {
  FromInbound("PRS_BIN.001", PresetRecord("14", 'a'));
  // ALLmnt is a plain file: no copy can go there.
  std::filesystem::remove_all(root.At("C/Store/ALLmnt"));
  root.Write("C/Store/ALLmnt", "not a directory");
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);

  const Outcome outcome = AcceptLoaded(lr.run, MaintenanceKind::PRS, file);

  ASSERT_EQ(lr.view.messages.size(), 1u);
  // rfind at position 0 checks that the message starts with this text; the system's reason follows
  // the colon.
  EXPECT_EQ(
      lr.view.messages[0].rfind(
          "Could not copy [C:\\Store\\Inbound\\PRS_BIN.001] to [C:\\Store\\ALLmnt\\PRS_BIN.000]: ",
          0),
      0u)
      << lr.view.messages[0];
  EXPECT_TRUE(root.Exists("C/Store/Inbound/PRS_BIN.001"));
  // With the ALLmnt copy failed, no BINmnt generation is made and the Inbound file stays.
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.000"));
  EXPECT_TRUE(outcome.Is(Outcome::Status::Applied)) << "sent; only its keeping failed";
}

TEST_F(PresetMerge, FileStillBeingWrittenIsLeftWaitingUnsent) {
  FromInbound("PRS_BIN.001", PresetRecord("14", 'a'));
  // A second descriptor held open for appending makes the file count as still being written.
  const int writer = ::open(root.At("C/Store/Inbound/PRS_BIN.001").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  lr.run.state.unattended = true;

  const Outcome outcome = AcceptLoaded(lr.run, MaintenanceKind::PRS, file);
  ::close(writer);

  // Nothing is sent, and the file is neither moved nor archived.
  EXPECT_TRUE(host.frames().empty());
  EXPECT_TRUE(root.Exists("C/Store/Inbound/PRS_BIN.001"));
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.000"));
  EXPECT_TRUE(outcome.Is(Outcome::Status::KeepWaiting));
  // A file that cannot be opened is said so in every run.
  EXPECT_EQ(lr.view.messages, (std::vector<std::string>{" OPENING Merge file failed"}));
  ASSERT_EQ(lr.run.report.Causes().size(), 1u);
  EXPECT_NE(lr.run.report.Causes()[0].find("C:\\Store\\Inbound\\PRS_BIN.001"), std::string::npos);
}

}  // namespace
}  // namespace vexilo
