// The importer as store IT runs it: start-up, the store tree, the command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::RunCommand;
using testing::TempRoot;

// The importer on `root`, on a computer named `computerName`. The host link
// port is the root's closed one (VEXILO_HOST_PORT): no host ever answers.
std::string Importer(const TempRoot& root, const std::string& args, const std::string& computerName = "STORE7") {
  return "cd '" + root.path() + "' && VEXILO_ROOT='" + root.path() + "' VEXILO_COMPUTERNAME='" + computerName + "' '" +
         BinPath("vexilo-import") + "' " + args;
}

TEST(Startup, UnattendedRunWithNothingWaitingCreatesTheTreeAndExitsZero) {
  TempRoot root;
  const auto r = RunCommand(Importer(root, "store7 EXE"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* d : {"ALLmnt", "PLUmnt", "BINmnt", "InBound", "GIVmnt", "FDSmnt", "EXEmnt", "EXPmnt", "PLMmnt"}) {
    EXPECT_TRUE(std::filesystem::is_directory(root.At(std::string("C/Store/") + d))) << d;
  }
}

TEST(Startup, HelpAndVersionTouchNothing) {
  for (const char* arg : {"--help", "-h", "--version"}) {
    TempRoot root;
    const auto r = RunCommand(Importer(root, arg));
    EXPECT_EQ(r.exitStatus, 0) << arg;
    EXPECT_NE(r.out.find("vexilo-import"), std::string::npos) << arg;
    EXPECT_TRUE(std::filesystem::is_empty(root.path())) << arg;
  }
}

TEST(Startup, HostTokenOf32CharactersIsRefused) {
  TempRoot root;
  const auto r = RunCommand(Importer(root, std::string(32, 'H') + " EXE"));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("longer than 31"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

TEST(Startup, UnreachableShareCreatesNothing) {
  TempRoot root;
  const auto r = RunCommand(Importer(root, "STORE3 EXE"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

TEST(Startup, UnattendedExeInstallsWaitingProgramsAndSaysSo) {
  TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  const auto r = RunCommand(Importer(root, "STORE7 EXE"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(root.Read("C/POS/POSUTIL.EXE"), "#!/bin/sh\n");
  EXPECT_EQ(root.Read("C/Store/EXEmnt/POSUTIL.EXE"), "#!/bin/sh\n");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/POSUTIL.EXE"));
  EXPECT_NE(r.out.find("EXE POSUTIL.EXE"), std::string::npos) << r.out;
}

TEST(Startup, LinkKindWithoutHostLeavesFilesAndExitsOne) {
  TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "header line long enough for the reader\n");
  // The host is this machine by its dotted address (no name to resolve), and
  // nothing answers on the port; GIV needs the link.
  const auto r = RunCommand(Importer(root, "127.0.0.1 GIV", "127.0.0.1"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_TRUE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));
  EXPECT_NE(r.err.find("GIV_Maintenance.001"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vexilo
