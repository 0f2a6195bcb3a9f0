// The invdb program: create, list, show and check from the command line, and
// its exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/invdb_fixture.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

// Runs the built invdb program through a shell against a temporary database directory given with
// -C, checking its output, file modes and exit statuses. SetUp writes the same items file for
// every test, and create must run before list, show and check have a database to read. Exit status
// 0 means success, 1 means check found a problem or show found no such key, and 2 means the
// command or its input could not be used.
class InvdbTool : public ::testing::Test {
 protected:
  ProgramResult Invdb(const std::string& arguments) {
    // Arguments are pasted into a shell command line, so paths go in single quotes, and -C is
    // always appended last.
    return RunCommand(BinPath("invdb") + " " + arguments + " -C '" + root.At("db") + "'");
  }
  void SetUp() override {
    root.MakeDirs("db");
    // Lines hold a key with optional text and flags; the # line is skipped, a backslash keeps a
    // comma inside the key (GAMMA,1), and the D flag makes that item deleted, as the listing below
    // shows.
    root.Write("items.txt",
               "# key,text,flags\n"
               "BETA,second item\n"
               "ALPHA,first item\n"
               "GAMMA\\,1,third,D\n"
               "DELTA\n"
               "EPSILON\n");
  }
  TempRoot root;
};

TEST_F(InvdbTool, CreatesListsShowsAndChecksADatabase) {
  // With two entries per leaf and per node, five items fill three leaves, two nodes above them and
  // a root: three levels.
  const ProgramResult created = Invdb(
      "create --leaf-entries 2 --node-entries 2 --raise-separators '" + root.At("items.txt") + "'");
  ASSERT_EQ(created.exitStatus, 0) << created.err;
  EXPECT_NE(created.out.find("5 items, 3 levels"), std::string::npos) << created.out;

  const ProgramResult listed = Invdb("list");
  EXPECT_EQ(listed.exitStatus, 0) << listed.err;
  // The key as 22 bytes, then the tag and the item block.
  auto line = [](std::string key, const char* rest) {
    key.resize(22, ' ');
    return key + rest + "\n";
  };
  // Entries come out in key order with item blocks 5, 7, 9 and 11; the deleted entry shows tag 255
  // and pointer 0.
  EXPECT_EQ(listed.out, line("ALPHA", "    0      5") + line("BETA", "    0      7") +
                            line("DELTA", "    0      9") + line("EPSILON", "    0     11") +
                            line("GAMMA,1", "  255      0  deleted"));
  EXPECT_EQ(Invdb("list --live").out.find("GAMMA"), std::string::npos);

  const ProgramResult shown = Invdb("show BETA");
  EXPECT_EQ(shown.exitStatus, 0) << shown.err;
  EXPECT_NE(shown.out.find("block 7"), std::string::npos) << shown.out;
  // The item text is padded with spaces and dumped as hex with its characters beside it.
  EXPECT_NE(
      shown.out.find("0000  73 65 63 6F 6E 64 20 69 74 65 6D 20 20 20 20 20  |second item     |"),
      std::string::npos)
      << shown.out;
  EXPECT_EQ(Invdb("show NOPE").exitStatus, 1);

  const ProgramResult checked = Invdb("check");
  EXPECT_EQ(checked.exitStatus, 0) << checked.out;
  EXPECT_NE(checked.out.find("INV-R is sound"), std::string::npos) << checked.out;
  // Raised separators leave some keys reachable only by stepping forward, which check reports
  // without failing.
  EXPECT_NE(checked.out.find("reached only by stepping forward"), std::string::npos) << checked.out;
}

// Made by an administrator with umask 022 (or 077), the database is still
// one the store's group can update; what others may do is the umask's word.
TEST_F(InvdbTool, CreatesADatabaseTheGroupCanWriteWhateverTheUmask) {
  // Group write survives either umask: 0664 under 022 and 0660 under 077, so only the others' bits
  // follow the umask.
  for (const std::string umask : {"022", "077"}) {
    SCOPED_TRACE(umask);
    root.MakeDirs("db" + umask);
    const ProgramResult created =
        RunCommand("umask " + umask + " && " + BinPath("invdb") + " create '" +
                   root.At("items.txt") + "' -C '" + root.At("db" + umask) + "'");
    ASSERT_EQ(created.exitStatus, 0) << created.err;
    for (const char* name : {"/INV-R", "/INV-R.XXX"}) {
      struct stat st {};
      ASSERT_EQ(::stat(root.At("db" + umask + name).c_str(), &st), 0) << name;
      EXPECT_EQ(st.st_mode & 0777, umask == "022" ? 0664u : 0660u) << name;
    }
  }
}

TEST_F(InvdbTool, ExitStatusesTellProblemsFromUnusableInput) {
  ASSERT_EQ(Invdb("create '" + root.At("items.txt") + "'").exitStatus, 0);
  EXPECT_EQ(Invdb("create '" + root.At("items.txt") + "'").exitStatus, 2)
      << "existing files need --force";
  EXPECT_EQ(Invdb("create --force '" + root.At("items.txt") + "'").exitStatus, 0);

  std::string data = root.Read("db/INV-R");
  // Setting the data file's open mark at byte 8 to 1 makes it look not closed cleanly, which check
  // reports with status 1.
  testing::PutU16At(data, 8, 1);
  root.Write("db/INV-R", data);
  const ProgramResult damaged = Invdb("check --quiet");
  EXPECT_EQ(damaged.exitStatus, 1);
  EXPECT_EQ(damaged.out, "problem: data open mark is 1: not closed cleanly\n");

  root.Write("dup.txt", "A\nA\n");
  const ProgramResult duplicate = Invdb("create --force '" + root.At("dup.txt") + "'");
  EXPECT_EQ(duplicate.exitStatus, 2);
  EXPECT_NE(duplicate.err.find("duplicate key"), std::string::npos) << duplicate.err;

  // A missing directory, an unknown command and an unknown option all count as unusable input,
  // status 2.
  EXPECT_EQ(RunCommand(BinPath("invdb") + " check -C '" + root.At("nothing") + "'").exitStatus, 2);
  EXPECT_EQ(Invdb("frobnicate").exitStatus, 2);
  EXPECT_EQ(Invdb("list --bogus").exitStatus, 2);
  const ProgramResult help = RunCommand(BinPath("invdb") + " --help");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("KEY[,TEXT[,FLAGS]]"), std::string::npos);
}

}  // namespace
}  // namespace vexilo
