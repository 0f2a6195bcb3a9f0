// Directory search by the Windows wildcard rules, its filters and its order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/find_files.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

namespace fs = std::filesystem;
using vexilo::testing::TempRoot;

// Patterns match without regard to case; "*" runs across dots, "?" stands for exactly one
// character, and a trailing ".*" also matches a name with no extension.
TEST(WildcardMatch, FollowsTheWindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"PRS_BIN.*", "PRS_BIN.000", true},
      {"PRS_BIN.*", "prs_bin.017", true},
      {"PRS_BIN.*", "PRS_BIN", true},  // ".*" also matches no extension
      {"PRS_BIN.*", "PRS_BIN.", true},
      {"PRS_BIN.*", "PRS_BINX", false},
      {"PRS_BIN.*", "XPRS_BIN.000", false},
      {"*.EXE", "setup.exe", true},
      {"*.EXE", "a.b.exe", true},  // '*' runs across dots
      {"*.EXE", ".EXE", true},
      {"*.EXE", "setup.exe.old", false},
      {"*.EXE", "setupexe", false},
      {"FDN_Maintenance.*", "fdn_maintenance.csv", true},
      {"FDN_Maintenance.*", "FDN_Maintenance1.001", false},
      {"*.*", "noextension", true},
      {"*", "anything.at.all", true},
      {"A?C", "abc", true},
      {"A?C", "ac", false},
      {"A?C", "abbc", false},
      {"*a*b*c", "xaxbxbxc", true},
      {"*a*b*c", "xaxbxbxcx", false},
  };
  // The pattern and name are put into each failure message so the failing case can be found.
  for (const Case& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
  }
}

// Besides the matching files, SetUp adds names that must never be listed (one with a control byte,
// one with a colon, one with a trailing space), plus a link, a pipe and a directory that match the
// pattern.
class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // "PRS_BIN.0\x01" and "9" are split into two literals so the hex escape ends after 01 and '9'
    // stays a separate character.
    for (const char* name :
         {"PRS_BIN.000", "prs_bin.017", "PRS_BIN.002", "PRS_BIN.001", "GIV_Maintenance.001",
          "PRS_BIN.0\x01"
          "9",
          "PRS_BIN.a:b", "PRS_BIN.008 "}) {
      root.Write(std::string("C/Store/Inbound/") + name, "x");
    }
    fs::create_symlink(root.At("C/Store/Inbound/PRS_BIN.000"),
                       root.At("C/Store/Inbound/PRS_BIN.005"));
    ::mkfifo(root.At("C/Store/Inbound/PRS_BIN.006").c_str(), 0600);
    root.MakeDirs("C/Store/Inbound/PRS_BIN.007");
  }

  static std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
    std::vector<std::string> names;
    for (const DirEntry& entry : entries) names.push_back(entry.name);
    return names;
  }

  TempRoot root;
};

TEST_F(FindFilesTest, ListsMatchesInDescendingOrderWithoutBadNames) {
  const auto all = FindFiles("c:\\store\\INBOUND\\prs_bin.*", false);
  // Order is descending without regard to case, so prs_bin.017 leads; the three bad names are
  // missing, while the link, pipe and directory are listed.
  EXPECT_EQ(Names(all),
            (std::vector<std::string>{"prs_bin.017", "PRS_BIN.007", "PRS_BIN.006", "PRS_BIN.005",
                                      "PRS_BIN.002", "PRS_BIN.001", "PRS_BIN.000"}));
  // Index 1 is the directory PRS_BIN.007, and index 3 is the link PRS_BIN.005.
  EXPECT_TRUE(all[1].status.isDirectory);
  EXPECT_FALSE(all[3].status.isRegular);  // the link itself, not what it points to
  // Size 1 comes from the one-byte content "x" written in SetUp.
  EXPECT_EQ(all[0].status.size, 1);
}

TEST_F(FindFilesTest, RegularOnlyLeavesOutLinksPipesAndDirectories) {
  EXPECT_EQ(Names(FindFiles("C:\\Store\\Inbound\\PRS_BIN.*", true)),
            (std::vector<std::string>{"prs_bin.017", "PRS_BIN.002", "PRS_BIN.001", "PRS_BIN.000"}));
}

// a.EXE and A.exe tie apart from case, and the tie is broken by bytes in descending order: 'a'
// (0x61) comes before 'A' (0x41).
TEST_F(FindFilesTest, TiesInCaseAreOrderedByBytes) {
  root.Write("C/Store/EXEmnt/a.EXE", "1");
  root.Write("C/Store/EXEmnt/A.exe", "2");
  root.Write("C/Store/EXEmnt/b.exe", "3");
  EXPECT_EQ(Names(FindFiles("C:\\Store\\EXEmnt\\*.EXE", true)),
            (std::vector<std::string>{"b.exe", "a.EXE", "A.exe"}));
}

TEST_F(FindFilesTest, FindsNothingWhereNothingCanBeFound) {
  EXPECT_TRUE(FindFiles("C:\\Store\\Inbound\\FDN_Maintenance.*", true).empty());
  EXPECT_TRUE(FindFiles("C:\\Store\\Missing\\PRS_BIN.*", true).empty());
  EXPECT_TRUE(FindFiles("\\\\STORE2\\C\\Store\\Inbound\\PRS_BIN.*", true).empty());
  // A path ending in a backslash has an empty pattern and finds nothing, just as a ".." component
  // does.
  EXPECT_TRUE(FindFiles("C:\\Store\\Inbound\\", true).empty());
  EXPECT_TRUE(FindFiles("C:\\Store\\..\\Inbound\\*", true).empty());
}

}  // namespace
}  // namespace vexilo::platform
