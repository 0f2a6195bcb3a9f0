// Unattended FDS and PLM runs of vexilo-import: the stock-posting tool's
// start, the archive family, what stays in Inbound, and the exact bytes of
// the scales' host-change file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

constexpr const char* kFds = "C/Store/Inbound/FDS_Maintenance.001";
constexpr const char* kFdsContent =
    "Item,Description,Location,PurcUnits,InvUnits,MenuUnits,P2I,I2M,Price,Vendor,Day,ROP,ROQ,"
    "MOQ\r\n"
    "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n"
    "200,Sugar,Dry store,BAG,LB,OZ,25,16,0.03,Mill,1,5,10,2\r\n";

class UnattendedOutput : public ::testing::Test {
 protected:
  void SetUp() override { root.MakeStoreTree(); }

  // "AB" is too short to be a host name: local roots, link to this machine
  // (absent, which FDS and PLM do not need).
  ProgramResult Import(const std::string& kind, const std::string& path = "/usr/bin:/bin") const {
    return RunCommand("cd '" + root.path() + "' && PATH='" + path + "' VEXILO_FDS_PAUSE_MS=0 '" +
                      testing::BinPath("vexilo-import") + "' AB " + kind);
  }

  // The build's stock tool.
  static std::string RealTool() { return testing::BinPath("StockPost.exe"); }
  static std::string ToolDirectory() {
    return std::filesystem::path(RealTool()).parent_path().string();
  }

  // A stock tool in the POS directory that runs `script` (a shell script's
  // body; "$TOOL" names the build's tool).
  void WriteToolScript(const std::string& script) const {
    root.Write("C/POS/StockPost.exe",
               "#!/bin/sh\nPATH=/usr/bin:/bin\nTOOL='" + RealTool() + "'\n" + script + "\n");
    chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  }

  // Postings made so far: the lines of the tool's journal, one an item.
  std::size_t Postings() const {
    const std::string journal = root.Read("C/POS/StockPost.journal");
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), '\n'));
  }

  void WriteToolDouble(const std::string& exitStatus) const {
    root.Write(
        "C/POS/StockPost.exe",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\npwd -P > cwd.txt\nexit " + exitStatus + "\n");
    chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  }

  TempRoot root;
};

TEST_F(UnattendedOutput, FdsFileIsHandedToTheToolArchivedAndConsumed) {
  WriteToolDouble("1");
  root.Write(kFds, kFdsContent);
  const ProgramResult result = Import("FDS");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(root.Read("C/POS/args.txt"), "INV-R\nFDS\n");
  EXPECT_EQ(root.Read("C/POS/cwd.txt"),
            std::filesystem::canonical(root.At("C/POS")).string() + "\n");
  EXPECT_EQ(root.Read("C/POS/FDS_Maintenance.csv"), kFdsContent);
  EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kFdsContent);
  EXPECT_FALSE(root.Exists(kFds));
}

// Killed between the hand-off and the consume (at the delete from Inbound):
// the next run finds in the store's journal that the file was applied, and
// finishes it without starting the stock-posting tool again.
TEST_F(UnattendedOutput, ARunKilledBeforeTheConsumePostsTheFileOnceInAll) {
  if (::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  root.Write(kFds, kFdsContent);
  const std::string tools =
      std::filesystem::path(testing::BinPath("StockPost.exe")).parent_path().string();
  const auto postings = [&] {
    const std::string journal =
        root.Exists("C/POS/StockPost.journal") ? root.Read("C/POS/StockPost.journal") : "";
    std::size_t n = 0;
    for (std::size_t at = journal.find("\t100\tFlour\t"); at != std::string::npos;
         at = journal.find("\t100\tFlour\t", at + 1)) {
      ++n;
    }
    return n;
  };
  const ProgramResult killed =
      RunCommand("cd '" + root.path() + "' && PATH='" + tools +
                 ":/usr/bin:/bin' VEXILO_FDS_PAUSE_MS=0 strace -qq -o /dev/null " +
                 "-e trace=unlink -e inject=unlink:signal=KILL:when=1 '" +
                 testing::BinPath("vexilo-import") + "' AB FDS");
  ASSERT_NE(killed.exitStatus, 0);
  ASSERT_EQ(postings(), 1u) << "handed off before it was killed";
  ASSERT_EQ(root.Read(kFds), kFdsContent) << "killed before the consume";

  const ProgramResult next = Import("FDS", tools + ":/usr/bin:/bin");
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_NE(next.err.find("without being applied again"), std::string::npos) << next.err;
  EXPECT_EQ(postings(), 1u) << "the tool was started once for the file";
  EXPECT_FALSE(root.Exists(kFds));
  EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kFdsContent);
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.001"));
}

// Two runs started together on one store: each file is posted once, and
// each family holds each file once, the newest as generation 000.
TEST_F(UnattendedOutput, TwoRunsAtOnceHandEachFileToTheToolOnce) {
  root.Write("C/Store/Inbound/FDS_Maintenance.001", kFdsContent);
  root.Write("C/Store/Inbound/FDS_Maintenance.002", kFdsContent);
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             "SKU,Short,Long,Price\r\n4011,APPL,APPLES,1.990,0,345,0,0,12,0,0,0,0,FARM,\r\n");
  const std::string tools =
      std::filesystem::path(testing::BinPath("StockPost.exe")).parent_path().string();
  const std::string run = "PATH='" + tools + ":/usr/bin:/bin' VEXILO_FDS_PAUSE_MS=0 '" +
                          testing::BinPath("vexilo-import") + "' AB FDS PLM";
  const ProgramResult both = RunCommand("cd '" + root.path() + "' && (" + run + " & " + run +
                                        "; s=$?; wait $!; echo \"status $s $?\")");
  EXPECT_NE(both.out.find("status 0 0"), std::string::npos) << both.out << both.err;
  const std::string journal = root.Read("C/POS/StockPost.journal");
  std::size_t postings = 0;
  for (std::size_t at = journal.find("\t100\tFlour\t"); at != std::string::npos;
       at = journal.find("\t100\tFlour\t", at + 1)) {
    ++postings;
  }
  EXPECT_EQ(postings, 2u) << journal;
  EXPECT_TRUE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.001"));
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.002"));
  EXPECT_TRUE(root.Exists("C/Store/PLMmnt/GIV_Maintenance.000"));
  EXPECT_FALSE(root.Exists("C/Store/PLMmnt/GIV_Maintenance.001"));
}

TEST_F(UnattendedOutput, RealToolOnThePathPostsTheItems) {
  root.Write(kFds, kFdsContent);
  const ProgramResult result = Import(
      "FDS", std::filesystem::path(testing::BinPath("StockPost.exe")).parent_path().string() +
                 ":/usr/bin:/bin");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  const std::string journal = root.Read("C/POS/StockPost.journal");
  EXPECT_NE(journal.find("\t2\t100\tFlour\t"), std::string::npos) << journal;
  EXPECT_NE(journal.find("\t3\t200\tSugar\t"), std::string::npos) << journal;
  EXPECT_FALSE(root.Exists(kFds));
}

// A tool that finished and said it posted nothing (3: its file unreadable,
// 5: its journal not written) leaves the file waiting, and the next run
// posts it once; so does a tool that never started. A tool that ended with
// a status it does not give may have posted: the file is archived and
// consumed, never sent again by the importer.
TEST_F(UnattendedOutput, ToolThatPostedNothingLeavesTheFileWaitingForTheNextRun) {
  struct Case {
    const char* name;
    const char* tool;  // the tool's script; nullptr: no tool at all
    const char* said;
    bool waits;
  };
  const Case cases[] = {
      {"file unreadable", "exit 3",
       "ended with exit status 3 (it could not read C:\\POS\\FDS_Maintenance.csv): nothing of "
       "C:\\Store\\Inbound\\FDS_Maintenance.001 was posted",
       true},
      {"journal not written", "mkdir -p StockPost.journal && exec \"$TOOL\" \"$@\"",
       "ended with exit status 5 (it could not write its journal C:\\POS\\StockPost.journal", true},
      {"no tool", nullptr,
       "(StockPost.exe was not started (not found in C:\\POS or on PATH); "
       "C:\\Store\\Inbound\\FDS_Maintenance.001 was not posted)",
       true},
      {"a status the tool does not give", "exit 0",
       "StockPost.exe ended with exit status 0, which does not say what it posted: "
       "C:\\Store\\Inbound\\FDS_Maintenance.001 is not sent again; check "
       "C:\\POS\\StockPost.journal",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root.At("C/POS/StockPost.exe"));
    std::filesystem::remove_all(root.At("C/POS/StockPost.journal"));
    std::filesystem::remove(root.At("C/Store/FDSmnt/FDS_Maintenance.000"));
    if (c.tool) WriteToolScript(c.tool);
    root.Write(kFds, kFdsContent);
    const ProgramResult result = Import("FDS");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_EQ(result.out.find("applied"), std::string::npos) << result.out;
    EXPECT_EQ(Postings(), 0u);
    if (!c.waits) {
      EXPECT_FALSE(root.Exists(kFds));
      EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kFdsContent);
      continue;
    }
    EXPECT_EQ(root.Read(kFds), kFdsContent);
    EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));

    // The cause gone, the next run posts it, each item once.
    std::filesystem::remove_all(root.At("C/POS/StockPost.journal"));
    WriteToolScript("exec \"$TOOL\" \"$@\"");
    const ProgramResult next = Import("FDS");
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_EQ(Postings(), 2u);
    EXPECT_FALSE(root.Exists(kFds));
    EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kFdsContent);
  }
}

// Some lines rejected, the others posted: reported as a partial posting,
// never as a file that was not posted; the file is archived and consumed,
// so that no run posts its good lines twice.
TEST_F(UnattendedOutput, ToolThatRejectedSomeLinesIsReportedAsAPartialPosting) {
  const std::string content =
      std::string(kFdsContent) + "300,Salt,Dry store,BAG,LB,OZ,many,16,0.02,Mill,1,10,20,5\r\n";
  root.Write(kFds, content);
  const ProgramResult result = Import("FDS", ToolDirectory() + ":/usr/bin:/bin");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("StockPost.exe ended with exit status 2 (it rejected lines of "
                            "C:\\Store\\Inbound\\FDS_Maintenance.001): some lines were posted: "
                            "do not send it again"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("not posted"), std::string::npos) << result.err;
  EXPECT_EQ(Postings(), 2u);
  EXPECT_FALSE(root.Exists(kFds));
  EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), content);

  const ProgramResult next = Import("FDS", ToolDirectory() + ":/usr/bin:/bin");
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_EQ(Postings(), 2u);
}

// The importer killed (kill -9) while the stock tool posts, or after the
// tool's end and before the outcome is written: the tool may have posted.
// The next run does not start the tool again for the file: it holds it and
// says what to check and do.
TEST_F(UnattendedOutput, ARunKilledWhileTheToolPostsLeavesTheFileHeldNotPostedTwice) {
  struct Case {
    const char* name;
    const char* tool;  // kills the importer, its parent
  };
  const Case cases[] = {
      {"while the tool posts", "kill -9 $PPID\n\"$TOOL\" \"$@\"\necho $? > posted.status\nexit 1"},
      {"as the tool ends",
       "\"$TOOL\" \"$@\"\ns=$?\necho $s > posted.status\nkill -9 $PPID\nexit $s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(root.At("C/POS/StockPost.journal"));
    std::filesystem::remove(root.At("C/POS/posted.status"));
    std::filesystem::remove(root.At("C/Store/vexilo-journal.jsonl"));
    root.Write(kFds, kFdsContent);
    WriteToolScript(c.tool);
    const ProgramResult killed = Import("FDS");
    ASSERT_NE(killed.exitStatus, 0);
    ASSERT_NE(killed.exitStatus, 1) << "not killed: " << killed.err;
    // The tool outlives the importer it killed: wait for its end.
    for (int i = 0; i < 300 && !root.Exists("C/POS/posted.status"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(root.Read("C/POS/posted.status"), "1\n");
    ASSERT_EQ(Postings(), 2u) << "the tool posted both items";
    ASSERT_EQ(root.Read(kFds), kFdsContent) << "killed before the consume";

    WriteToolScript("exec \"$TOOL\" \"$@\"");
    for (int run = 0; run < 2; ++run) {
      const ProgramResult next = Import("FDS");
      EXPECT_EQ(next.exitStatus, 1) << next.err;
      EXPECT_EQ(Postings(), 2u) << "the tool was started again for the file";
      EXPECT_EQ(root.Read(kFds), kFdsContent);
      EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
      EXPECT_NE(next.err.find("left waiting: C:\\Store\\Inbound\\FDS_Maintenance.001 (it was "
                              "handed to StockPost.exe"),
                std::string::npos)
          << next.err;
      EXPECT_NE(next.err.find("it may already be posted, in whole or in part; check "
                              "C:\\POS\\StockPost.journal for its lines"),
                std::string::npos)
          << next.err;
      EXPECT_NE(next.err.find("accept it in the importer's window"), std::string::npos) << next.err;
    }
  }
}

TEST_F(UnattendedOutput, MissingPosDirectoryLeavesTheFdsFileWaiting) {
  std::filesystem::remove_all(root.At("C/POS"));
  root.Write(kFds, kFdsContent);
  const ProgramResult result = Import("FDS");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("FDS_Maintenance.001"), std::string::npos) << result.err;
  EXPECT_EQ(root.Read(kFds), kFdsContent);
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.csv"));
  EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
}

constexpr const char* kGiv = "C/Store/Inbound/GIV_Maintenance.001";
constexpr const char* kGivContent =
    "SKU,Short,Long,Price,Tax,PLU,Class,Call,Dept\r\n"
    "4011,APPL,APPLES,1.990,0,345,0,0,12,0,0,0,0,FARM,\r\n"
    "4012,PEAR,PEARS~ RED,-2.49,0,346,0,0,12,0,0,0,0, ORCHARD ,\r\n";

TEST_F(UnattendedOutput, PlmRunWritesTheHostChangeFileAndConsumesTheGivFile) {
  root.Write(kGiv, kGivContent);
  const ProgramResult result = Import("PLM");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"),
            "SPIA\xFD"
            "DNO12\xFD"
            "PNO345\xFD"
            "UPC000000004011\xFD"
            "DN1APPLES\xFD"
            "DN2FARM\xFD"
            "UPR00199\xFD"
            "UMELB\xFD"
            "WTA\xFD\r\r\n"
            "SPIA\xFD"
            "DNO12\xFD"
            "PNO346\xFD"
            "UPC000000004012\xFD"
            "DN1PEARS, RED\xFD"
            "DN2ORCHARD\xFD"
            "UPR-00024\xFD"
            "UMELB\xFD"
            "WTA\xFD\r\r\n");
  EXPECT_FALSE(root.Exists(kGiv));
  EXPECT_EQ(root.Read("C/Store/PLMmnt/GIV_Maintenance.000"), kGivContent)
      << "nothing leaves Inbound without a copy";
}

// A file with nothing to apply (here: its only line is the header) holds
// nothing back: it is kept in the family and consumed, and the run ends well.
TEST_F(UnattendedOutput, FdsFileWithNothingToApplyIsArchivedAndConsumed) {
  const std::string headerOnly = "Item #,Description,Location,PurcUnits,InvUnits,MenuUnits\r\n";
  root.Write(kFds, headerOnly);
  const ProgramResult result = Import("FDS");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("FDS FDS_Maintenance.001: 0 records applied"), std::string::npos)
      << result.out;
  EXPECT_FALSE(root.Exists(kFds));
  EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), headerOnly);
  EXPECT_FALSE(root.Exists("C/POS/FDS_Maintenance.csv")) << "nothing was handed off";
}

TEST_F(UnattendedOutput, PlmFileStaysWaitingWhenTheHostChangeFileCannotBeWritten) {
  root.MakeDirs("C/POS/hostchng.dat");
  root.Write(kGiv, kGivContent);
  const ProgramResult result = Import("PLM");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("Could not write [C:\\POS\\hostchng.dat]: "), std::string::npos)
      << result.err;
  EXPECT_EQ(root.Read(kGiv), kGivContent);
}

}  // namespace
}  // namespace vexilo
