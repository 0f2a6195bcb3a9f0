// Changes to directory entries: directory creation on drives and shares,
// atomic copies, deletes of regular files only, non-overwriting renames.
#include "platform/file_changes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "platform/op_result.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

namespace fs = std::filesystem;
using file_test::ModeOf;
using file_test::NamesIn;
using file_test::OpenDescriptors;
using vexilo::testing::ScopedEnv;
using vexilo::testing::TempRoot;

TEST(MakeDirectory, CreatesTheRootAndDriveButNeverAShare) {
  TempRoot root;
  // Points the store root at a directory not yet created, so the first MakeDirectory must also
  // create the root and the drive directory C.
  const ScopedEnv storeRoot("VEXILO_ROOT", root.At("srv/store"));  // a root that does not exist yet
  EXPECT_TRUE(MakeDirectory("C:\\Store"));
  EXPECT_TRUE(fs::is_directory(root.At("srv/store/C/Store")));
  EXPECT_TRUE(MakeDirectory("C:\\Store\\Inbound"));
  // A name in another case names the existing directory.
  EXPECT_FALSE(MakeDirectory("C:\\Store\\InBound"));
  EXPECT_EQ(NamesIn(root.At("srv/store/C/Store")), std::vector<std::string>{"Inbound"});
  // One level only.
  EXPECT_FALSE(MakeDirectory("C:\\A\\B"));
  EXPECT_FALSE(fs::exists(root.At("srv/store/C/A")));

  // An unreachable share: nothing made.
  EXPECT_FALSE(MakeDirectory("\\\\STORE2\\C\\Store"));
  EXPECT_FALSE(fs::exists(root.At("srv/store/UNC")));
  // The share directory itself is never made, even when its server is there.
  fs::create_directories(root.At("srv/store/UNC/STORE2"));
  // Even when the server directory exists, the share level C itself is refused. Only directories
  // below a mounted share are made.
  EXPECT_FALSE(MakeDirectory("\\\\STORE2\\C"));
  EXPECT_FALSE(fs::exists(root.At("srv/store/UNC/STORE2/C")));
  // A mounted share: directories are made on it.
  fs::create_directories(root.At("srv/store/UNC/STORE2/C"));
  // Server and share names match in any case: store2 and c resolve to UNC/STORE2/C.
  EXPECT_TRUE(MakeDirectory("\\\\store2\\c\\Store"));
  EXPECT_TRUE(fs::is_directory(root.At("srv/store/UNC/STORE2/C/Store")));
}

class CopyFileTest : public ::testing::Test {
 protected:
  // Source and target get different contents and modes (0750 and 0600), so each test can tell
  // which file's bits the copy kept.
  void SetUp() override {
    root.MakeStoreTree();
    root.Write("C/Store/Inbound/SETUP.EXE", "new program");
    ::chmod(root.At("C/Store/Inbound/SETUP.EXE").c_str(), 0750);
    root.Write("C/POS/setup.exe", "old program");
    ::chmod(root.At("C/POS/setup.exe").c_str(), 0600);
  }
  TempRoot root;
};

TEST_F(CopyFileTest, ReplacesTheTargetKeepingTheSourcePermissions) {
  const OpResult result = CopyFile("C:\\Store\\Inbound\\SETUP.EXE", "C:\\POS\\SETUP.EXE");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(root.Read("C/POS/setup.exe"), "new program");
  // The target takes the source's 0750, not its own old 0600.
  EXPECT_EQ(ModeOf(root.At("C/POS/setup.exe")), 0750u);
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"setup.exe"});  // no temp left
  EXPECT_EQ(root.Read("C/Store/Inbound/SETUP.EXE"), "new program");
}

TEST_F(CopyFileTest, CreatesAMissingTargetAndCopiesOntoItselfHarmlessly) {
  // The target file does not exist yet in its existing directory and is created.
  ASSERT_TRUE(CopyFile("C:\\Store\\Inbound\\SETUP.EXE", "C:\\Store\\ALLmnt\\SETUP.EXE").ok);
  EXPECT_EQ(root.Read("C/Store/ALLmnt/SETUP.EXE"), "new program");
  // The same file under another case. The copy must succeed and leave the content intact rather
  // than truncating it.
  ASSERT_TRUE(CopyFile("C:\\Store\\Inbound\\SETUP.EXE", "C:\\Store\\inbound\\setup.exe").ok);
  EXPECT_EQ(root.Read("C/Store/Inbound/SETUP.EXE"), "new program");
}

TEST_F(CopyFileTest, FailuresReportTheSystemTextAndLeaveTheTargetAsItWas) {
  fs::create_symlink(root.At("C/Store/Inbound/SETUP.EXE"), root.At("C/Store/Inbound/LINK.EXE"));
  ASSERT_EQ(::mkfifo(root.At("C/Store/Inbound/PIPE.EXE").c_str(), 0600), 0);
  fs::create_directories(root.At("C/POS/DIR.EXE"));
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"C:\\Store\\Inbound\\MISSING.EXE", "C:\\POS\\setup.exe"},
      {"C:\\Store\\Inbound\\LINK.EXE", "C:\\POS\\setup.exe"},  // links are never copied
      {"C:\\Store\\Inbound\\PIPE.EXE", "C:\\POS\\setup.exe"},  // nor pipes (and no hang)
      {"C:\\Store\\Inbound", "C:\\POS\\setup.exe"},
      {"C:\\Store\\Inbound\\SETUP.EXE", "C:\\POS\\DIR.EXE"},  // target is a directory
      {"C:\\Store\\Inbound\\SETUP.EXE", "C:\\NoSuchDir\\setup.exe"},
      {"C:\\Store\\Inbound\\SETUP.EXE", "\\\\STORE2\\C\\POS\\setup.exe"},  // unreachable share
      {"C:\\Store\\Inbound\\SETUP.EXE", "C:\\POS\\bad:name"},
  };
  // Descriptors are counted around each failing copy to show that no source or temporary file is
  // left open on any error path.
  for (const Case& c : cases) {
    const std::size_t descriptors = OpenDescriptors();
    const OpResult result = CopyFile(c.from, c.to);
    EXPECT_FALSE(result.ok) << c.from << " -> " << c.to;
    EXPECT_FALSE(result.error.empty()) << c.from << " -> " << c.to;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.from << " -> " << c.to;
  }
  // After every failure the old target is unchanged and no temporary file remains. DIR.EXE stays
  // an empty directory.
  EXPECT_EQ(root.Read("C/POS/setup.exe"), "old program");
  EXPECT_EQ(NamesIn(root.At("C/POS")), (std::vector<std::string>{"DIR.EXE", "setup.exe"}));
  EXPECT_TRUE(fs::is_empty(root.At("C/POS/DIR.EXE")));
}

// A write that fails half-way (here the file size limit, as a full disk would)
// must not leave half a file behind or damage the old one.
TEST_F(CopyFileTest, AWriteFailingHalfWayLeavesTheOldTarget) {
  // The source is 300000 bytes and the child's file size limit is 100000, so the copy fails
  // part-way through writing.
  root.Write("C/Store/Inbound/BIG.EXE", std::string(300000, 'x'));
  root.Write("C/POS/BIG.EXE", "old");
  // The limit is set in a forked child so that it does not affect the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 100000, 100000 };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const std::size_t descriptors = OpenDescriptors();
    const OpResult result = CopyFile("C:\\Store\\Inbound\\BIG.EXE", "C:\\POS\\BIG.EXE");
    if (OpenDescriptors() != descriptors) ::_exit(2);  // the source or the temp file left open
    ::_exit(!result.ok && result.error == "File too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(root.Read("C/POS/BIG.EXE"), "old");
  // Only the old BIG.EXE and setup.exe remain, so no partial temporary file was left.
  EXPECT_EQ(NamesIn(root.At("C/POS")), (std::vector<std::string>{"BIG.EXE", "setup.exe"}));
}

TEST(DeleteFile, DeletesRegularFilesOnly) {
  TempRoot root;
  root.Write("C/Store/Inbound/a.EXE", "a");
  root.Write("C/Store/Inbound/target", "t");
  fs::create_symlink(root.At("C/Store/Inbound/target"), root.At("C/Store/Inbound/l.EXE"));
  fs::create_directories(root.At("C/Store/Inbound/d.EXE"));
  ASSERT_EQ(::mkfifo(root.At("C/Store/Inbound/p.EXE").c_str(), 0600), 0);

  // The name matches a.EXE in another case.
  EXPECT_TRUE(DeleteFile("C:\\Store\\Inbound\\A.exe"));
  EXPECT_FALSE(root.Exists("C/Store/Inbound/a.EXE"));
  struct Case {
    const char* path;
    const char* error;
  } cases[] = {
      {"C:\\Store\\Inbound\\l.EXE", "not a regular file"},  // the link, not its target
      {"C:\\Store\\Inbound\\d.EXE", "not a regular file"},
      {"C:\\Store\\Inbound\\p.EXE", "not a regular file"},
      {"C:\\Store\\Inbound\\missing.EXE", "No such file or directory"},
      {"C:\\Store\\Inbound\\a.EXE", "No such file or directory"},  // deleted already
      {"C:\\Store\\..\\x", "Invalid argument"},                    // no file can have that name
  };
  for (const Case& c : cases) {
    const OpResult result = DeleteFile(c.path);
    // OpResult is tested directly as a boolean here. Each case must fail with its exact system or
    // fixed text.
    EXPECT_FALSE(result) << c.path;
    EXPECT_EQ(result.error, c.error) << c.path;
  }
  // Refused entries all survive, and the link's target keeps its content.
  EXPECT_TRUE(root.Exists("C/Store/Inbound/l.EXE"));
  EXPECT_TRUE(root.Exists("C/Store/Inbound/d.EXE"));
  EXPECT_TRUE(root.Exists("C/Store/Inbound/p.EXE"));
  EXPECT_EQ(root.Read("C/Store/Inbound/target"), "t");
}

TEST(RenameFile, MovesButNeverOverwrites) {
  TempRoot root;
  root.Write("C/Store/BINmnt/PRS_BIN.000", "zero");
  root.Write("C/Store/BINmnt/PRS_BIN.001", "one");

  // The target name differs only in case from an existing file, so it names that file. The rename
  // is refused and neither file changes.
  const OpResult clash =
      RenameFile("C:\\Store\\BINmnt\\PRS_BIN.000", "C:\\Store\\BINmnt\\prs_bin.001");
  EXPECT_FALSE(clash.ok);
  EXPECT_EQ(clash.error, "File exists");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.000"), "zero");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.001"), "one");

  // A rename to a free name moves the content and removes the old name.
  ASSERT_TRUE(RenameFile("C:\\Store\\BINmnt\\PRS_BIN.001", "C:\\Store\\BINmnt\\PRS_BIN.002").ok);
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.001"));
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.002"), "one");

  const OpResult missing =
      RenameFile("C:\\Store\\BINmnt\\PRS_BIN.050", "C:\\Store\\BINmnt\\PRS_BIN.051");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "No such file or directory");
}

}  // namespace
}  // namespace vexilo::platform
