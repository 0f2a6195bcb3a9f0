// Unattended FDS and PLM runs of vexilo-import: the stock-posting tool's
// start, the archive family, what stays in Inbound, and the exact bytes of
// the scales' host-change file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>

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

// A tool that ran and reported failure may have posted part of the file: it
// is archived and consumed (a second hand-off could post twice). A tool that
// never started saw nothing: the file stays waiting for a run that has it.
TEST_F(UnattendedOutput, ToolThatFailsEndsWithStatusOneAndTheFileIsArchivedOneMissingKeepsIt) {
  struct Case {
    const char* tool;  // exit status of the double; nullptr: no tool at all
    const char* said;
    bool kept;
  };
  const Case cases[] = {{"0", "exit status 0", false},
                        {"3", "exit status 3", false},
                        {nullptr, "Error executing Shell Execute  -- Quillmark\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::filesystem::remove(root.At("C/POS/StockPost.exe"));
    if (c.tool) WriteToolDouble(c.tool);
    root.Write(kFds, kFdsContent);
    std::filesystem::remove(root.At("C/Store/FDSmnt/FDS_Maintenance.000"));
    const ProgramResult result = Import("FDS");
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("FDS_Maintenance.001 was not posted"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("applied"), std::string::npos)
        << result.out;  // not posted, not applied
    if (c.kept) {
      EXPECT_EQ(root.Read(kFds), kFdsContent);
      EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.000"));
    } else {
      EXPECT_FALSE(root.Exists(kFds));
      EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kFdsContent);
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
