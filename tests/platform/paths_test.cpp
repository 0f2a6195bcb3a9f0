// Path texts to Linux paths: drive, share and relative forms, case-insensitive
// resolution of what exists, and refusal of what cannot be a Windows path.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/find_files.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

using vexilo::testing::ScopedEnv;
using vexilo::testing::TempRoot;

struct MapCase {
  const char* text;
  const char* expected;  // relative to the root; nullptr: refused
};

class PathMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeDirs("C/Store/inbound");
    root.MakeDirs("UNC/STORE2/C/Store");
  }
  TempRoot root;
};

TEST_F(PathMapping, MapsDriveShareAndResolvesExistingComponentsIgnoringCase) {
  const MapCase cases[] = {
      {"C:\\Store\\Inbound\\FDN_Maintenance.001", "C/Store/inbound/FDN_Maintenance.001"},
      {"c:\\STORE\\INBOUND\\", "C/Store/inbound"},
      {"C:\\Store\\InBound", "C/Store/inbound"},
      {"C:\\POS\\hostchng.dat", "C/POS/hostchng.dat"},  // POS missing: used as written
      {"C:\\pos\\Sub\\x", "C/pos/Sub/x"},
      {"C:\\", "C"},
      {"C:/Store/./Inbound//a.txt", "C/Store/inbound/a.txt"},
      {"C:\\Store\\INV-R      ", "C/Store/INV-R"},  // trailing blanks dropped
      {"\\\\store2\\c\\Store\\Inbound\\", "UNC/STORE2/C/Store/Inbound"},
      {"\\\\STORE9\\C\\Store", "UNC/STORE9/C/Store"},
  };
  // The same answers when listings are kept, asked twice.
  for (const int scopes : {0, 1, 1}) {
    std::optional<PathLookupScope> scope;
    if (scopes == 1) scope.emplace();
    for (const MapCase& c : cases) {
      const auto mapped = MapPath(c.text);
      ASSERT_TRUE(mapped.has_value()) << c.text;
      EXPECT_EQ(*mapped, root.At(c.expected)) << c.text << (scopes == 1 ? " (listings kept)" : "");
    }
  }
}

TEST_F(PathMapping, RefusesTextsThatCannotNameAFileUnderTheRoot) {
  const char* refused[] = {
      "",
      "C:",                      // drive-relative
      "C:Store",                 // drive-relative
      "\\Store\\Inbound",        // rooted on no drive
      "\\\\\\C\\Store",          // share path with an empty server name
      "\\\\SERVER",              // no share
      "\\\\SERVER\\",            // no share
      "C:\\Store\\..\\..\\etc",  // climbs out
      "..\\x",
      "C:\\Store\\a:b",
      "C:\\Store\\a\x01"
      "b",
      "C:\\Store\\a\x7f",
      "C:\\   \\x",  // a component of blanks only
  };
  for (const char* text : refused) {
    EXPECT_FALSE(MapPath(text).has_value()) << text;
  }
}

TEST_F(PathMapping, RelativeNamesResolveInTheWorkingDirectory) {
  root.Write("work/inv-r", "x");
  ASSERT_EQ(::chdir(root.At("work").c_str()), 0);  // TempRoot restores the directory
  EXPECT_EQ(MapPath("INV-R").value(), "inv-r");
  EXPECT_EQ(MapPath("INV-R.XXX").value(), "INV-R.XXX");
  EXPECT_EQ(MapPath("sub\\file").value(), "sub/file");
}

TEST_F(PathMapping, ExactNameWinsOverOtherCases) {
  root.MakeDirs("C/Store/Inbound");  // beside "inbound"
  EXPECT_EQ(MapPath("C:\\Store\\Inbound").value(), root.At("C/Store/Inbound"));
  EXPECT_EQ(MapPath("C:\\Store\\inbound").value(), root.At("C/Store/inbound"));
  // No exact match: the smallest by bytes, every time.
  EXPECT_EQ(MapPath("C:\\Store\\INBOUND").value(), root.At("C/Store/Inbound"));
}

TEST_F(PathMapping, RegularFileLookupPassesOverDirectoriesAndLinks) {
  // The exact spelling is a directory, a link comes first by bytes: the file
  // is the one regular entry. The same inside a lookup scope.
  root.MakeDirs("pos/FDS_Maintenance.csv");
  std::filesystem::create_symlink("fds_maintenance.csv", root.At("pos/FDS_MAINTENANCE.CSV"));
  root.Write("pos/fds_maintenance.csv", "x");
  const std::string pos = root.At("pos");
  const PathLookupScope scope;
  EXPECT_EQ(FindEntryIgnoringCase(pos, "FDS_Maintenance.csv", EntryKind::RegularFile),
            "fds_maintenance.csv");
  EXPECT_EQ(FindEntryIgnoringCase(pos, "FDS_Maintenance.csv"), "FDS_Maintenance.csv");
  EXPECT_EQ(FindEntryIgnoringCase(pos, "Fds_Maintenance.csv"), "FDS_MAINTENANCE.CSV");

  root.MakeDirs("pos/onlydir");
  EXPECT_EQ(FindEntryIgnoringCase(pos, "OnlyDir", EntryKind::RegularFile), std::nullopt);
  EXPECT_EQ(FindEntryIgnoringCase(pos, "missing"), std::nullopt);
  EXPECT_EQ(FindEntryIgnoringCase(root.At("nowhere"), "x"), std::nullopt);
}

// Inside a lookup scope a directory is listed once and the listing kept; it
// follows what this layer changes and is read again when anyone else
// changes the directory, so a lookup answers as a fresh scan would.
TEST_F(PathMapping, KeptListingsFollowOwnChangesAndReadAgainAfterOthers) {
  root.MakeDirs("C/Store/EXPmnt");
  // Dated back, so that a change made now gives it another time on any
  // file system, however coarse its clock.
  const timeval longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimes(root.At("C/Store/EXPmnt").c_str(), longAgo), 0);
  const PathLookupScope scope;
  const auto mapped = [](const char* text) { return MapPath(text).value(); };

  EXPECT_EQ(mapped("C:\\Store\\EXPmnt\\EXP_BIN.001"), root.At("C/Store/EXPmnt/EXP_BIN.001"));
  root.Write("C/Store/EXPmnt/exp_bin.001", "made by another process");
  EXPECT_EQ(mapped("C:\\Store\\EXPmnt\\EXP_BIN.001"), root.At("C/Store/EXPmnt/exp_bin.001"));

  // This layer's own rename, copy and delete.
  ASSERT_TRUE(RenameFile("C:\\Store\\EXPmnt\\EXP_BIN.001", "C:\\Store\\EXPmnt\\EXP_BIN.002").ok);
  EXPECT_FALSE(FileExists("C:\\Store\\EXPmnt\\Exp_Bin.001"));
  EXPECT_TRUE(FileExists("C:\\Store\\EXPmnt\\Exp_Bin.002"));
  ASSERT_TRUE(CopyFile("C:\\Store\\EXPmnt\\exp_bin.002", "C:\\Store\\EXPmnt\\exp_bin.000").ok);
  EXPECT_EQ(mapped("C:\\Store\\EXPmnt\\EXP_BIN.000"), root.At("C/Store/EXPmnt/exp_bin.000"));
  ASSERT_TRUE(DeleteFile("C:\\Store\\EXPmnt\\EXP_BIN.000").ok);
  EXPECT_EQ(mapped("C:\\Store\\EXPmnt\\EXP_BIN.000"), root.At("C/Store/EXPmnt/EXP_BIN.000"));

  // Renamed by another process: the name kept is gone, so it is read again;
  // a search lists what is there.
  std::filesystem::rename(root.At("C/Store/EXPmnt/EXP_BIN.002"),
                          root.At("C/Store/EXPmnt/Exp_Bin.002"));
  EXPECT_EQ(mapped("C:\\Store\\EXPmnt\\EXP_BIN.002"), root.At("C/Store/EXPmnt/Exp_Bin.002"));
  root.Write("C/Store/EXPmnt/EXP_BIN.003", "made by another process");
  const std::vector<DirEntry> found = FindFiles("C:\\Store\\EXPmnt\\exp_bin.*", true);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "EXP_BIN.003");
  EXPECT_EQ(found[1].name, "Exp_Bin.002");

  // The directory itself replaced by another spelled otherwise.
  std::filesystem::rename(root.At("C/Store/EXPmnt"), root.At("C/Store/old"));
  root.Write("C/Store/expMNT/exp_bin.002", "y");
  EXPECT_EQ(mapped("C:\\Store\\EXPmnt\\EXP_BIN.002"), root.At("C/Store/expMNT/exp_bin.002"));
  EXPECT_FALSE(FileExists("C:\\Store\\EXPmnt\\Exp_Bin.001"));

  // Copies read from and write into the directory there now; a target made
  // by another process in another spelling is the one replaced.
  ASSERT_TRUE(CopyFile("C:\\Store\\EXPmnt\\EXP_BIN.002", "C:\\Store\\EXPmnt\\EXP_BIN.009").ok);
  EXPECT_EQ(root.Read("C/Store/expMNT/EXP_BIN.009"), "y");
  root.Write("C/Store/expMNT/Exp_Bin.010", "old");
  ASSERT_EQ(::utimes(root.At("C/Store/expMNT").c_str(), longAgo), 0);
  ASSERT_TRUE(CopyFile("C:\\Store\\EXPmnt\\EXP_BIN.009", "C:\\Store\\EXPmnt\\EXP_BIN.010").ok);
  EXPECT_EQ(root.Read("C/Store/expMNT/Exp_Bin.010"), "y");
  EXPECT_FALSE(std::filesystem::exists(root.At("C/Store/expMNT/EXP_BIN.010")));
}

TEST(PathRoot, ReadsTheEnvironmentOnEveryCall) {
  TempRoot root;
  EXPECT_EQ(Root(), root.path());
  const ScopedEnv storeRoot("VEXILO_ROOT", "/srv/store/");
  EXPECT_EQ(Root(), "/srv/store");
  EXPECT_EQ(MapPath("C:\\POS\\x").value(), "/srv/store/C/POS/x");
  storeRoot.Set("");
  EXPECT_EQ(Root(), "/var/lib/vexilo");
  storeRoot.Unset();
  EXPECT_EQ(Root(), "/var/lib/vexilo");
}

TEST(WindowsFileName, RefusesSeparatorsColonsAndControlCharacters) {
  EXPECT_TRUE(IsWindowsFileName("FDN_Maintenance.001"));
  EXPECT_TRUE(IsWindowsFileName("a b*?.EXE"));
  for (const char* bad : {"", "a\\b", "a/b", "C:", "tab\there", "new\nline", "del\x7f"}) {
    EXPECT_FALSE(IsWindowsFileName(bad)) << bad;
  }
}

TEST(DrivePath, IsALetterAndAColon) {
  EXPECT_TRUE(IsDrivePath("C:\\Store"));
  EXPECT_TRUE(IsDrivePath("d:"));
  EXPECT_FALSE(IsDrivePath("\\\\STORE7\\C\\Store"));
  EXPECT_FALSE(IsDrivePath("1:\\x"));
  EXPECT_FALSE(IsDrivePath("INV-R"));
}

}  // namespace
}  // namespace vexilo::platform
