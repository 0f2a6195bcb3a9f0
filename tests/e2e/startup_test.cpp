// The importer as store IT runs it: start-up, the store tree, the command line.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>

#include "platform/file_lock.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::RunCommand;
using testing::TempRoot;

// The importer on `root`, on a computer named `computerName`. The host link
// port is the root's closed one (VEXILO_HOST_PORT): no host ever answers.
std::string Importer(const TempRoot& root, const std::string& args,
                     const std::string& computerName = "STORE7") {
  return "cd '" + root.path() + "' && VEXILO_ROOT='" + root.path() + "' VEXILO_COMPUTERNAME='" +
         computerName + "' '" + BinPath("vexilo-import") + "' " + args;
}

TEST(Startup, UnattendedRunWithNothingWaitingCreatesTheTreeAndExitsZero) {
  TempRoot root;
  const auto r = RunCommand(Importer(root, "store7 EXE"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* d : {"ALLmnt", "PLUmnt", "BINmnt", "Inbound", "GIVmnt", "FDSmnt", "EXEmnt",
                        "EXPmnt", "PLMmnt"}) {
    EXPECT_TRUE(std::filesystem::is_directory(root.At(std::string("C/Store/") + d))) << d;
  }
}

// One run at a time per store: a run that finds another at work waits for
// it, and when it does not end in time applies nothing, says which lock it
// found, and ends with 1. Once the other run is gone, the files are applied.
TEST(Startup, ARunThatFindsTheStoreLockedAppliesNothing) {
  TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  testing::ScopedEnv shortWait("VEXILO_LOCK_WAIT_MS", "200");
  {
    platform::FileLock otherRun;
    ASSERT_EQ(otherRun.Acquire("C:\\Store\\vexilo.lock", 0), platform::FileLock::Status::Locked);
    const auto r = RunCommand(Importer(root, "localhost EXE", "localhost"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("[C:\\Store\\vexilo.lock] is locked"), std::string::npos) << r.err;
    EXPECT_TRUE(root.Exists("C/Store/Inbound/POSUTIL.EXE"));
    EXPECT_FALSE(root.Exists("C/POS/POSUTIL.EXE"));
  }
  const auto r = RunCommand(Importer(root, "localhost EXE", "localhost"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_FALSE(root.Exists("C/Store/Inbound/POSUTIL.EXE"));
}

// Two runs started together (a timer and a hand run): the second waits for
// the first, so every waiting file is applied once and both end well.
TEST(Startup, TwoRunsAtOnceApplyEachFileOnce) {
  TempRoot root;
  root.MakeStoreTree();
  for (int i = 1; i <= 6; ++i)
    root.Write("C/Store/Inbound/TOOL" + std::to_string(i) + ".EXE", "#!/bin/sh\n");
  const std::string run = Importer(root, "localhost EXE", "localhost");
  const auto r =
      RunCommand("(" + run + " & " + run + "; s=$?; wait $!; t=$?; echo \"status $s $t\")");
  EXPECT_NE(r.out.find("status 0 0"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  std::size_t applied = 0;
  for (std::size_t at = r.out.find("EXE TOOL"); at != std::string::npos;
       at = r.out.find("EXE TOOL", at + 1))
    ++applied;
  EXPECT_EQ(applied, 6u) << r.out;
  for (int i = 1; i <= 6; ++i)
    EXPECT_TRUE(root.Exists("C/Store/EXEmnt/TOOL" + std::to_string(i) + ".EXE")) << i;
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

// A share that is not there is an unreachable store, never "nothing
// waiting": the run creates nothing there, says so and ends with 1.
TEST(Startup, UnreachableShareCreatesNothingAndIsReported) {
  TempRoot root;
  const auto r = RunCommand(Importer(root, "STORE3 EXE"));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("The store [\\\\STORE3\\C\\Store] cannot be reached."), std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

// An Inbound that cannot be listed (here it is a file, not a directory) is
// no answer: the run says which listing failed and why, and ends with 1.
TEST(Startup, InboundThatCannotBeListedIsAFailureNotNothingWaiting) {
  TempRoot root;
  root.MakeStoreTree();
  std::filesystem::remove_all(root.At("C/Store/Inbound"));
  root.Write("C/Store/Inbound", "not a directory");
  const auto r = RunCommand(Importer(root, "localhost EXE", "localhost"));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("Could not list [C:\\Store\\Inbound\\*.EXE]: Not a directory"),
            std::string::npos)
      << r.err;
}

// An Inbound whose reading fails with an I/O error (injected into every
// directory read of the run) is a failure with the system's text, exit 1,
// and nothing in it is touched.
TEST(Startup, InboundWithAnIoErrorIsAFailureNotNothingWaiting) {
  if (::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  const auto r = RunCommand(
      "cd '" + root.path() + "' && strace -f -qq -o /dev/null -e trace=getdents64 " +
      "-e inject=getdents64:error=EIO" +
      // The leak check cannot run under a tracer: it would end the run with its own status.
      " -E ASAN_OPTIONS=detect_leaks=0 -E VEXILO_ROOT='" + root.path() +
      "' -E VEXILO_COMPUTERNAME=localhost '" + BinPath("vexilo-import") + "' localhost EXE");
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("Could not list [C:\\Store\\Inbound\\*.EXE]: Input/output error"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/POSUTIL.EXE"), "#!/bin/sh\n");
  EXPECT_FALSE(root.Exists("C/POS/POSUTIL.EXE"));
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

// Without a display the dialog cannot open: the importer says so, and how to
// run unattended instead, before anything is created or loaded.
TEST(Startup, DialogWithoutADisplaySaysSoAndCreatesNothing) {
  TempRoot root;
  const auto r =
      RunCommand("unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM; " + Importer(root, "STORE7"));
  EXPECT_EQ(r.exitStatus, 2);
  EXPECT_NE(r.err.find("the dialog needs a display"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("vexilo-import STORE7 FDN GIV"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

// An unattended run, which a timer starts every few minutes, loads no window
// library: neither Qt nor what only Qt needs (zlib).
TEST(Startup, ImporterLoadsNoWindowLibraries) {
  const auto r = RunCommand("ldd '" + BinPath("vexilo-import") + "'");
  ASSERT_EQ(r.exitStatus, 0) << r.err;
  ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libz.so"), std::string::npos) << r.out;
}

#ifdef VEXILO_HAVE_WINDOW
// Without a kind switch the importer becomes the window program, found next
// to it or in ../libexec/vexilo/ from there; the dialog then runs as if the
// importer ran it (here: draws itself into VEXILO_SCREENSHOT and ends, with
// the importer's exit status). Without the window program the importer says
// so and ends with status 2.
TEST(Startup, DialogIsHandedToTheWindowProgram) {
  namespace fs = std::filesystem;
  struct Case {
    const char* layout;
    const char* windowDir;  // where the window program is put; nullptr: nowhere
    int exitStatus;
    bool png;
  };
  const Case cases[] = {
      {"as built", nullptr, 0, true},
      {"next to the importer", "opt/bin", 0, true},
      {"installed in libexec", "opt/libexec/vexilo", 0, true},
      {"missing", nullptr, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    TempRoot root("localhost");
    root.MakeStoreTree();
    root.Write("C/Store/Inbound/FDN_Maintenance.001", "PLU,ShortDescr\r\n1001,BURGER\r\n");
    std::string importer = BinPath("vexilo-import");
    if (std::string(c.layout) != "as built") {
      root.MakeDirs("opt/bin");
      importer = root.At("opt/bin/vexilo-import");
      fs::copy_file(BinPath("vexilo-import"), importer);
      if (c.windowDir != nullptr) {
        root.MakeDirs(c.windowDir);
        fs::copy_file(BinPath("vexilo-import-window"),
                      root.At(std::string(c.windowDir) + "/vexilo-import-window"));
      }
    }
    const std::string png = root.At("window.png");
    const auto r =
        RunCommand("cd '" + root.path() + "' && VEXILO_ROOT='" + root.path() +
                   "' VEXILO_COMPUTERNAME=localhost QT_QPA_PLATFORM=offscreen VEXILO_SCREENSHOT='" +
                   png + "' '" + importer + "' localhost");
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_EQ(root.Read("window.png").starts_with("\x89PNG"), c.png) << r.err;
    if (!c.png) {
      EXPECT_NE(
          r.err.find("vexilo-import: the window program vexilo-import-window cannot be started: "
                     "No such file or directory"),
          std::string::npos)
          << r.err;
    }
  }
}
#endif

}  // namespace
}  // namespace vexilo
