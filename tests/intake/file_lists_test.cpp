/*
 * Tests the choice of the current maintenance kind, the file-list column set, the listing of
 * archive and Inbound directories, the newest-first order of maintenance names and how file-list
 * cells widen columns. Each fixture test starts from a fresh store tree and a Run whose archive
 * and inbound lists already carry their three columns. It writes files under C/Store/<directory>,
 * marks kinds current in run.state and calls ListArchiveFiles or ListInboundFiles. It then reads
 * back the search text the view recorded and the names in column 0. The chosen kind decides both
 * the search pattern and the directory searched.
 */
#include "intake/file_lists.h"

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "intake_fixture.h"
#include "support/scoped_env.h"

namespace vexilo {
namespace {

using K = MaintenanceKind;

// With no kind current the choice is FDN; otherwise the current kind latest in the kind order
// wins. The cases show FDN before GIV, PRS before EXE, and FDS before EXP before PLM: {PLM, FDS,
// EXP} gives PLM.
TEST(ChosenKind, LastCurrentKindInKindOrderWins) {
  struct Case {
    std::vector<K> current;
    K want;
  };
  const Case cases[] = {
      {{}, K::FDN},
      {{K::FDN}, K::FDN},
      {{K::FDN, K::GIV}, K::GIV},
      {{K::PRS, K::EXE}, K::EXE},
      {{K::PLM, K::FDS, K::EXP}, K::PLM},
      {{K::FDS, K::EXP}, K::EXP},
  };
  for (const Case& c : cases) {
    // A fresh RunState for each case, so current flags set by an earlier case cannot change the
    // choice.
    RunState state;
    for (K kind : c.current) state.SetCurrent(kind, true);
    EXPECT_EQ(ChosenKind(state), c.want)
        << ::testing::PrintToString(c.current.size()) << " kinds current";
  }
}

class FileListTest : public IntakeTest {
 protected:
  // Both lists get their columns here, so every listing test sees three columns on each.
  FileListTest() {
    SetupFileListColumns(run, run.archive);
    SetupFileListColumns(run, run.inbound);
  }
  // Column 0 holds the file name, so this is the list's names from the top row down.
  static std::vector<std::string> Names(const CSortListCtrl& list) {
    std::vector<std::string> names;
    for (int row = 0; row < list.RowCount(); ++row) names.emplace_back(list.CellText(row, 0));
    return names;
  }
  void SetCurrent(std::initializer_list<K> kinds) {
    for (K kind : kinds) run.state.SetCurrent(kind, true);
  }
};

TEST_F(FileListTest, ColumnsHaveTheirCaptionsAndRecordedWidths) {
  const char* captions[] = {"FileName       ", "DateModified       ", "Size  "};
  // A row put up before the second setup checks that setting up the columns again drops existing
  // rows.
  run.archive.PutCell(0, 0, "old");
  SetupFileListColumns(run, run.archive);
  ASSERT_EQ(run.archive.ColumnCount(), 3);
  EXPECT_EQ(run.archive.RowCount(), 0);
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(run.archive.ColumnCaption(column), captions[column]);
    EXPECT_EQ(run.archive.RecordedWidth(column), view.TextWidth(captions[column]) + 15);
    EXPECT_EQ(run.archive.ColumnWidth(column), view.TextWidth(captions[column]) + 15);
  }
  EXPECT_EQ(run.archive.AltTextColour(), Rgb(0, 0, 0));
  EXPECT_EQ(run.archive.AltBackColour(), Rgb(255, 255, 180));
  EXPECT_EQ(run.archive.ExtendedStyle(), 0x21u);
}

TEST_F(FileListTest, ArchiveListingShowsNameTimeSizeAndRaisesTheApplyCount) {
  // Matching ignores case ("fdn_maintenance.002" is listed), so the GIV file is left out only by
  // its prefix.
  WriteStoreFile("PLUmnt", "FDN_Maintenance.000", "abc");
  WriteStoreFile("PLUmnt", "fdn_maintenance.002", "");
  WriteStoreFile("PLUmnt", "FDN_Maintenance.001", std::string(1234, 'x'));
  WriteStoreFile("PLUmnt", "FDN_Maintenance.csv.bak", "x");  // matches too: '*' spans dots
  WriteStoreFile("PLUmnt", "GIV_Maintenance.001", "x");
  root.MakeDirs("C/Store/PLUmnt/FDN_Maintenance.dir");  // not a regular file

  // 9:05:07 on 14 March 2003, read back in UTC.
  const utimbuf times{1047632707, 1047632707};
  ASSERT_EQ(utime(root.At(StoreFile("PLUmnt", "FDN_Maintenance.001")).c_str(), &times), 0);

  // ListArchiveFiles returns how many rows it put up; the directory and the GIV file are not
  // counted.
  int listed = 0;
  {
    // The modified time is formatted in local time, so TZ is pinned to UTC for the call only.
    // tzset is needed after setting TZ and again after ScopedEnv restores it, because the C
    // library caches the zone.
    const vexilo::testing::ScopedEnv utc("TZ", "UTC");
    tzset();
    listed = ListArchiveFiles(run);
  }
  tzset();  // the zone from before again

  EXPECT_EQ(view.archiveStatus, "C:\\Store\\PLUmnt\\FDN_Maintenance.*");
  // Newest first: "csv.bak" does not end in a number, so it compares by name, and 'c' after the
  // dot sorts above '0'. The numbered files follow from .002 down to .000.
  EXPECT_EQ(Names(run.archive),
            (std::vector<std::string>{"FDN_Maintenance.csv.bak", "fdn_maintenance.002",
                                      "FDN_Maintenance.001", "FDN_Maintenance.000"}));
  // Row 2 is FDN_Maintenance.001, whose time was set above. The text holds the date, the time,
  // then the weekday and month names.
  EXPECT_EQ(run.archive.CellText(2, 1), "2003/03/14 09:05:07 Fri Mar");
  // Size is the byte count as text: 1234 for the 'x' file and 0 for the empty .002.
  EXPECT_EQ(run.archive.CellText(2, 2), "1234");
  EXPECT_EQ(run.archive.CellText(1, 2), "0");
  EXPECT_EQ(listed, 4) << "the rows it put up";
  EXPECT_EQ(run.inbound.RowCount(), 0);
}

// An unattended run shows no list: the archive directory is not searched
// (it may hold thousands of other files); the search text is still set.
TEST_F(FileListTest, UnattendedRunsSearchNoArchiveDirectory) {
  WriteStoreFile("PLUmnt", "FDN_Maintenance.000", "abc");
  run.state.unattended = true;
  // Nothing is listed, so the count is 0, but the status still shows the pattern that would have
  // been searched.
  EXPECT_EQ(ListArchiveFiles(run), 0);
  EXPECT_EQ(view.archiveStatus, "C:\\Store\\PLUmnt\\FDN_Maintenance.*");
  EXPECT_EQ(run.archive.RowCount(), 0);
}

TEST_F(FileListTest, NothingFoundKeepsTheRowsAndShowsTheSearchText) {
  run.archive.PutCell(0, 0, "kept");
  run.inbound.PutCell(0, 0, "kept too");
  // EXP searches EXP_BIN.* in EXPmnt and Inbound. Neither directory holds a match, so both lists
  // keep the rows they had.
  SetCurrent({K::EXP});
  EXPECT_EQ(ListArchiveFiles(run), 0);
  ListInboundFiles(run);
  EXPECT_EQ(view.archiveStatus, "C:\\Store\\EXPmnt\\EXP_BIN.*");
  EXPECT_EQ(view.inboundStatus, "C:\\Store\\Inbound\\EXP_BIN.*");
  EXPECT_EQ(Names(run.archive), std::vector<std::string>{"kept"});
  EXPECT_EQ(Names(run.inbound), std::vector<std::string>{"kept too"});
}

// Too short to be a maintenance file: not listed, and not deleted either
// (nothing leaves Inbound without a copy).
TEST_F(FileListTest, InboundListingLeavesOutShortNamesAndKeepsThem) {
  // ".EXE" matches *.EXE but is too short to list. readme.txt does not match. Matching ignores
  // case, so setup.exe is listed, and by case-blind name it sorts above A.EXE.
  WriteStoreFile("Inbound", ".EXE", "junk");
  WriteStoreFile("Inbound", "A.EXE", "MZ");
  WriteStoreFile("Inbound", "setup.exe", "MZ");
  WriteStoreFile("Inbound", "readme.txt", "x");
  SetCurrent({K::EXE});
  ListInboundFiles(run);

  EXPECT_EQ(view.inboundStatus, "C:\\Store\\Inbound\\*.EXE");
  EXPECT_EQ(Names(run.inbound), (std::vector<std::string>{"setup.exe", "A.EXE"}));
  EXPECT_TRUE(root.Exists(StoreFile("Inbound", ".EXE")));
  EXPECT_TRUE(root.Exists(StoreFile("Inbound", "readme.txt")));
}

TEST_F(FileListTest, FdnCurrentKeepsOtherKindsOutOfTheInboundList) {
  WriteStoreFile("Inbound", "GIV_Maintenance.001", "x");
  WriteStoreFile("Inbound", "GIV_Maintenance.002", "x");
  WriteStoreFile("GIVmnt", "GIV_Maintenance.000", "x");
  run.inbound.PutCell(0, 0, "stale");
  // FDN and GIV both current choose GIV for the pattern. Yet the two waiting GIV files are not put
  // up while FDN is current, and the stale row is still cleared because files were found.
  SetCurrent({K::FDN, K::GIV});
  ListArchiveFiles(run);
  ListInboundFiles(run);

  EXPECT_EQ(view.inboundStatus, "C:\\Store\\Inbound\\GIV_Maintenance.*");
  EXPECT_EQ(run.inbound.RowCount(), 0);  // files were found, so the list was emptied
  EXPECT_EQ(Names(run.archive), std::vector<std::string>{"GIV_Maintenance.000"});
}

TEST_F(FileListTest, FdnListingsOrderWaitingFilesSoTheLastRowIsTheOldest) {
  WriteStoreFile("Inbound", "FDN_Maintenance.001", "x");
  WriteStoreFile("Inbound", "fdn_maintenance.002", "x");
  WriteStoreFile("Inbound", "GIV_Maintenance.001", "x");
  // The GIV file in Inbound does not match FDN_Maintenance.*. The two matches come .002 first,
  // leaving .001, the oldest, as the last row.
  SetCurrent({K::FDN});
  ListInboundFiles(run);
  EXPECT_EQ(view.inboundStatus, "C:\\Store\\Inbound\\FDN_Maintenance.*");
  EXPECT_EQ(Names(run.inbound),
            (std::vector<std::string>{"fdn_maintenance.002", "FDN_Maintenance.001"}));
}

// Numbered files run in the order of their numbers, not of their texts:
// .9 is older than .10. Other names compare without regard to case.
TEST(MaintenanceNameOrder, NumbersAfterTheLastDotCompareByValue) {
  struct Case {
    const char* older;
    const char* newer;
  };
  // The 20-digit pair lies beyond what a 64-bit integer holds, yet it still compares by value.
  // ".001" and ".1" share the value 1, so the names decide: '0' sorts before '1'.
  const Case cases[] = {
      {"FDN_Maintenance.9", "FDN_Maintenance.10"},
      {"FDN_Maintenance.002", "FDN_Maintenance.10"},
      {"FDN_Maintenance.99999999999999999999", "FDN_Maintenance.100000000000000000000"},
      {"fdn_maintenance.001", "FDN_Maintenance.002"},
      {"FDN_Maintenance.001", "FDN_Maintenance.1"},    // same value: then by name
      {"FDN_Maintenance.csv", "FDN_Maintenance.txt"},  // not numbers: by name
      {"POSMAIN.EXE", "posutil.exe"},
  };
  for (const Case& c : cases) {
    EXPECT_LT(CompareMaintenanceNames(c.older, c.newer), 0) << c.older << " before " << c.newer;
    EXPECT_GT(CompareMaintenanceNames(c.newer, c.older), 0) << c.newer << " after " << c.older;
  }
  // Identical names compare equal.
  EXPECT_EQ(CompareMaintenanceNames("PRS_BIN.007", "PRS_BIN.007"), 0);
}

TEST_F(FileListTest, ListsShowTheNewestFirstByNumber) {
  // PRS reads its archive from BINmnt, so the same names go to both places and both lists must
  // come out in one order.
  for (const char* name : {"PRS_BIN.9", "PRS_BIN.10", "PRS_BIN.002", "PRS_BIN.1"}) {
    WriteStoreFile("Inbound", name, "x");
    WriteStoreFile("BINmnt", name, "x");
  }
  SetCurrent({K::PRS});
  ListInboundFiles(run);
  ListArchiveFiles(run);
  // By value: 10 > 9 > 2 > 1. The text order would put "PRS_BIN.9" first and "PRS_BIN.002" before
  // "PRS_BIN.1".
  const std::vector<std::string> newestFirst = {"PRS_BIN.10", "PRS_BIN.9", "PRS_BIN.002",
                                                "PRS_BIN.1"};
  EXPECT_EQ(Names(run.inbound), newestFirst);
  EXPECT_EQ(Names(run.archive), newestFirst);
}

TEST_F(FileListTest, PlmListsGivMaintenanceFiles) {
  WriteStoreFile("Inbound", "GIV_Maintenance.004", "x");
  WriteStoreFile("GIVmnt", "GIV_Maintenance.000", "x");
  WriteStoreFile("PLMmnt", "GIV_Maintenance.009", "x");  // never searched
  // PLM lists GIV_Maintenance files, taking its archive from GIVmnt.
  SetCurrent({K::PLM});
  ListArchiveFiles(run);
  ListInboundFiles(run);
  EXPECT_EQ(view.archiveStatus, "C:\\Store\\GIVmnt\\GIV_Maintenance.*");
  EXPECT_EQ(Names(run.archive), std::vector<std::string>{"GIV_Maintenance.000"});
  EXPECT_EQ(Names(run.inbound), std::vector<std::string>{"GIV_Maintenance.004"});
}

TEST_F(FileListTest, CellsWidenTheColumnByTwentyAndNeverShrinkIt) {
  const int captionWidth = run.inbound.RecordedWidth(0);
  // "x" is narrower than the caption width (text width + 15), so the recorded width stays as it
  // was.
  PutFileListCell(run, run.inbound, 0, 0, "x");
  EXPECT_EQ(run.inbound.RecordedWidth(0), captionWidth);
  const std::string wide(30, 'W');
  PutFileListCell(run, run.inbound, 1, 0, wide);
  EXPECT_EQ(run.inbound.RecordedWidth(0), view.TextWidth(wide) + 20);
  EXPECT_EQ(run.inbound.ColumnWidth(0), view.TextWidth(wide) + 20);
  // 25 W's are narrower than the 30 already fitted, and the width does not shrink.
  PutFileListCell(run, run.inbound, 2, 0, std::string(25, 'W'));
  EXPECT_EQ(run.inbound.ColumnWidth(0), view.TextWidth(wide) + 20);
  // Column 0 inserts at the row index; other columns fill that row.
  PutFileListCell(run, run.inbound, 0, 0, "top");
  // This fills column 2 of the "top" row just inserted; it does not add a row.
  PutFileListCell(run, run.inbound, 0, 2, "17");
  EXPECT_EQ(Names(run.inbound), (std::vector<std::string>{"top", "x", wide, std::string(25, 'W')}));
  EXPECT_EQ(run.inbound.CellText(0, 2), "17");
}

}  // namespace
}  // namespace vexilo
