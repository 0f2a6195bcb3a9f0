// One run at a time per store, also when the lock file is deleted or
// replaced while a run holds it: a second run reports the store busy, names
// the holder's process id and applies nothing (the stock tool is started
// once for the file). A lock path that is no regular file ends a run with a
// clear error at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/background_run.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BackgroundRun;
using testing::BinPath;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;
using testing::WaitUntil;
namespace fs = std::filesystem;

constexpr const char* kLockFile = "C/Store/vexilo.lock";
constexpr const char* kFds = "C/Store/Inbound/FDS_Maintenance.001";
constexpr const char* kFdsContent =
    "Item,Description,Location,PurcUnits,InvUnits,MenuUnits,P2I,I2M,Price,Vendor,Day,ROP,ROQ,"
    "MOQ\r\n"
    "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n";

// An FDS run on the root's local store ("AB"), with `environment`.
std::string Importer(const TempRoot& root, const std::string& environment = "") {
  return "cd '" + root.path() + "' && exec env PATH=/usr/bin:/bin VEXILO_FDS_PAUSE_MS=0 " +
         environment + " '" + BinPath("vexilo-import") + "' AB FDS";
}

TEST(StoreLock, ASecondRunNeverStartsBesideTheFirstWhenTheLockFileGoes) {
  struct Case {
    const char* name;
    std::function<void(const TempRoot&)> change;
  };
  const Case cases[] = {
      {"deleted", [](const TempRoot& root) { fs::remove(root.At(kLockFile)); }},
      {"replaced",
       [](const TempRoot& root) {
         root.Write("C/Store/vexilo.lock.new", "");
         fs::rename(root.At("C/Store/vexilo.lock.new"), root.At(kLockFile));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.MakeStoreTree();
    testing::WriteHeldStockTool(root);
    root.Write(kFds, kFdsContent);

    BackgroundRun first(Importer(root));
    const pid_t firstPid = first.pid();
    ASSERT_TRUE(WaitUntil([&] { return root.Exists("C/POS/started"); }));
    c.change(root);
    // A second run that started beside the first would wait for the held
    // tool too: it is ended after a while rather than hang the test.
    BackgroundRun secondRun(Importer(root, "VEXILO_LOCK_WAIT_MS=0"));
    const ProgramResult second = secondRun.Wait(3000);
    root.Write("C/POS/release", "");
    const ProgramResult firstResult = first.Wait();

    EXPECT_EQ(second.exitStatus, 1) << second.err;
    EXPECT_NE(second.err.find("Another run of the importer (process " + std::to_string(firstPid) +
                              ") is working on this store ([C:\\Store\\vexilo.lock] is "
                              "locked).\nNothing was applied."),
              std::string::npos)
        << second.err;
    EXPECT_EQ(firstResult.exitStatus, 0) << firstResult.err;
    EXPECT_EQ(root.Read("C/POS/posted"),
              "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n")
        << "the file was handed to the stock tool once";
    EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), kFdsContent);
    EXPECT_FALSE(root.Exists("C/Store/FDSmnt/FDS_Maintenance.001"));
    EXPECT_FALSE(root.Exists(kFds));
  }
}

// A directory, a link or a FIFO where the lock file belongs: the run says
// what it found, applies nothing and ends with 1, without waiting (a FIFO
// would hang an open for reading or writing until a peer came).
TEST(StoreLock, ALockPathThatIsNoRegularFileEndsTheRunWithAClearError) {
  struct Case {
    const char* what;
    std::function<void(const TempRoot&)> make;
  };
  const Case cases[] = {
      {"a directory", [](const TempRoot& root) { root.MakeDirs(kLockFile); }},
      {"a symbolic link",
       [](const TempRoot& root) { fs::create_symlink("/dev/null", root.At(kLockFile)); }},
      {"a FIFO", [](const TempRoot& root) { ::mkfifo(root.At(kLockFile).c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRoot root;
    root.MakeStoreTree();
    testing::WriteHeldStockTool(root);
    root.Write("C/POS/release", "");
    root.Write(kFds, kFdsContent);
    c.make(root);
    // A run that hung would be ended here (status 124) rather than hang the test.
    const ProgramResult r = RunCommand("timeout 4 sh -c \"" + Importer(root) + "\"");
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("Could not lock [C:\\Store\\vexilo.lock]: it is ") + c.what +
                         ", not a regular file: remove it, and the next run creates the lock "
                         "file\nNothing was applied."),
              std::string::npos)
        << r.err;
    EXPECT_EQ(root.Read(kFds), kFdsContent);
    EXPECT_FALSE(root.Exists("C/POS/posted"));
  }
}

}  // namespace
}  // namespace vexilo
