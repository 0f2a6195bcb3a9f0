// Atomic writes: a target replaced whole or not at all, keeping its
// permission bits, with no temporary file left behind.
#include "platform/atomic_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_test_helpers.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

namespace fs = std::filesystem;
using file_test::ModeOf;
using file_test::NamesIn;
using vexilo::testing::TempRoot;

TEST(WriteFileAtomically, WritesNewFilesAndReplacesKeepingPermissions) {
  TempRoot root;
  root.MakeDirs("C/POS");
  ASSERT_TRUE(WriteFileAtomically("C:\\POS\\hostchng.dat", "first").ok);
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), "first");
  ::chmod(root.At("C/POS/hostchng.dat").c_str(), 0640);
  ASSERT_TRUE(WriteFileAtomically("C:\\pos\\HOSTCHNG.DAT", "second").ok);
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), "second");
  EXPECT_EQ(ModeOf(root.At("C/POS/hostchng.dat")), 0640u);
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"hostchng.dat"});

  const OpResult noDirectory = WriteFileAtomically("C:\\Missing\\hostchng.dat", "x");
  EXPECT_FALSE(noDirectory.ok);
  EXPECT_EQ(noDirectory.error, "No such file or directory");
  EXPECT_FALSE(WriteFileAtomically("C:\\POS", "x").ok);
  EXPECT_TRUE(fs::is_directory(root.At("C/POS")));
}

// A file written piece by piece appears whole at Commit and not before; a
// writer dropped without Commit, or one that failed, leaves the old file and
// no temporary file behind.
TEST(AtomicFileWriter, TheTargetChangesOnlyAtCommitAndOnlyWhole) {
  TempRoot root;
  root.Write("C/POS/hostchng.dat", "previous");
  std::string expected;
  {
    AtomicFileWriter writer("C:\\POS\\hostchng.dat");
    for (int i = 0; i < 3000; ++i) {
      // Pieces small and large, around the writer's buffer.
      const std::string piece(static_cast<std::size_t>(i % 7 == 0 ? 70000 : 30),
                              static_cast<char>('a' + i % 26));
      writer.Write(piece);
      expected += piece;
    }
    EXPECT_EQ(root.Read("C/POS/hostchng.dat"), "previous");
    ASSERT_TRUE(writer.Commit().ok);
  }
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), expected);
  {
    AtomicFileWriter dropped("C:\\POS\\hostchng.dat");
    dropped.Write("never committed");
  }
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), expected);
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"hostchng.dat"});

  AtomicFileWriter onDirectory("C:\\POS");
  onDirectory.Write("x");
  const OpResult failed = onDirectory.Commit();
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.error.empty());
  EXPECT_EQ(NamesIn(root.At("C/POS")), std::vector<std::string>{"hostchng.dat"});
}

}  // namespace
}  // namespace vexilo::platform
