/*
 * Tests the readers that load a selected maintenance file into run.detail, and the column sets
 * they fill. Each test writes a file into the store tree, builds a LoadedFile from a kind, a
 * source marker and a name, sets up a column set, then calls ReadPluFile, ReadGivFile, ReadFdsFile
 * or StreamGivFile. It checks the rows and cell texts, the column widths, the record count left in
 * the LoadedFile, the held reason and the digest. WriterProcess keeps a file open from a child
 * process, so a reader can meet a file that another process is still writing.
 */
#include "intake/readers.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "intake_fixture.h"
#include "platform/digest.h"
#include "support/chosen_file.h"

namespace vexilo {
namespace {

std::string Spaces(std::size_t n) { return std::string(n, ' '); }

// A line of `count` fields f0,f1,... joined by commas.
std::string Fields(int count, const std::string& prefix = "f") {
  std::string line;
  for (int i = 0; i < count; ++i) {
    // A comma goes before every field but the first: Fields(3) is "f0,f1,f2", with no trailing
    // comma.
    if (i > 0) line += ',';
    line += prefix + std::to_string(i);
  }
  return line;
}

// Holds a file open for writing in another process, as a transfer still
// writing it would, until destroyed.
class WriterProcess {
 public:
  // Two pipes are used. The child reports on "ready" whether its open succeeded, then blocks on
  // "release" until the parent closes its write end.
  explicit WriterProcess(const std::string& path) {
    int ready[2];
    int release[2];
    // If a pipe cannot be made, pid_ stays -1 and opened_ false, so the test's ASSERT on opened()
    // stops it.
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      // O_APPEND without O_CREAT opens only an existing file and leaves its content as written.
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
      const char ok = fd >= 0 ? 'y' : 'n';
      // _exit keeps the forked copy of the test process from running exit handlers or flushing the
      // parent's buffers a second time.
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      char c;
      // read returns 0 only when every write end of "release" is closed. The child closed its own
      // above, so it is the parent's close that ends this loop.
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    // With the parent's write end of "ready" closed, a child that dies or a fork that fails (pid_
    // -1) gives end of file below, not a hang, and opened_ stays false.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char ok = 'n';
    opened_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
    close(ready[0]);
  }
  ~WriterProcess() {
    // Closing must come before waitpid: the child leaves its loop only once release_ is closed, so
    // the other order would wait forever.
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool opened() const { return opened_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

class ReaderTest : public IntakeTest {
 protected:
  // Puts `content` into Inbound as `name` and selects it.
  void SelectInbound(const std::string& name, const std::string& content) {
    WriteStoreFile("Inbound", name, content);
    file = vexilo::testing::ChosenFile(run, MaintenanceKind::FDN, SourceMarker::Inbound, name);
  }
  LoadedFile file;  // the file the last SelectInbound chose
  std::vector<std::string> Row(int row, int columns) const {
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.emplace_back(run.detail.CellText(row, c));
    return cells;
  }
};

// A large file is read in pieces: every line is a row whole, whichever
// piece its start and its end came in, and the rows are those of the lines.
TEST_F(ReaderTest, LargeFileGivesEveryLineWholeAsItsRow) {
  std::string content = "SKU,ShortDescr,LongDescr,Price\r\n";
  // Each line is about 60 bytes, and i % 9 varies its length, so line ends fall at shifting
  // offsets against piece boundaries.
  const int lines = 20000;  // about 1.2 MB: several pieces
  for (int i = 0; i < lines; ++i) {
    content += std::to_string(10000 + i) + ",ITEM " + std::to_string(i) + ",Long~ description " +
               std::string(static_cast<std::size_t>(i % 9), 'x') + ",1.99,1,2,3\r\n";
  }
  SelectInbound("GIV_Maintenance.001", content);
  SetupGivColumns(run);
  // The header line is not a row, so the count is exactly the 20000 data lines, and file.records
  // is set to the same count.
  ASSERT_EQ(ReadGivFile(run, file), lines);
  EXPECT_EQ(file.records, lines);
  for (int i = 0; i < lines; ++i) {
    // Expected conversion: the tilde becomes a comma and the text is padded to 24. The key keeps 5
    // characters, and 10000 + i stays 5 digits here. Column 7 is empty because each line has 7
    // fields.
    std::string description =
        "Long, description " + std::string(static_cast<std::size_t>(i % 9), 'x');
    description.resize(24, ' ');
    const std::vector<std::string> want = {std::to_string(10000 + i).substr(0, 5),
                                           "ITEM " + std::to_string(i),
                                           description,
                                           "1.99",
                                           "1",
                                           "2",
                                           "3",
                                           ""};
    ASSERT_EQ(Row(i, 8), want) << "row " << i;
  }
}

TEST_F(ReaderTest, ColumnSetsPutUpTheirCaptionsColoursAndWidths) {
  struct Case {
    void (*setup)(vexilo::Run&);
    const char* name;
    int columns;
    std::vector<std::pair<int, std::string>> someCaptions;
    Colour altBack;
  };
  const Case cases[] = {
      {SetupPluColumns,
       "PLU",
       33,
       {{0, "PLU #"},
        {2, "Long Description "},
        {12, "Price Lmt"},
        {31, "Reference"},
        {32, "Delete"}},
       Rgb(255, 255, 180)},
      {SetupGivColumns,
       "GIV",
       39,
       {{0, "SKU "},
        {1, "ShortDescr  "},
        {2, "Long Description        "},
        {3, "Price 1 "},
        {21, "QOH  "},
        {26, "AltIndex  "},
        {38, "UnitDsc"}},
       Rgb(0, 255, 255)},
      {SetupInventoryColumns,
       "inventory",
       15,
       {{0, "Item #   "},
        {1, "Description "},
        {8, "$-MenuUnit"},
        {11, " ROP    "},
        {14, " QOO    "}},
       Rgb(255, 255, 180)},
      {SetupFileSummaryColumns,
       "summary",
       2,
       {{0, "File Name           "}, {1, "DateModified                    "}},
       Rgb(255, 255, 180)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PLU columns, a stale row and an odd colour come first, so each set is shown to clear rows
    // and set its own alternate background.
    SetupPluColumns(run);
    run.detail.PutCell(0, 0, "old row");
    run.detail.SetAltBackColour(Rgb(1, 2, 3));
    c.setup(run);
    ASSERT_EQ(run.detail.ColumnCount(), c.columns);
    EXPECT_EQ(run.detail.RowCount(), 0);
    for (const auto& [column, caption] : c.someCaptions) {
      EXPECT_EQ(run.detail.ColumnCaption(column), caption) << "column " << column;
    }
    for (int column = 0; column < c.columns; ++column) {
      // Every column starts at its caption's text width plus 15, both as shown and as recorded;
      // trailing blanks in captions widen it.
      const int captionWidth = view.TextWidth(run.detail.ColumnCaption(column)) + 15;
      EXPECT_EQ(run.detail.ColumnWidth(column), captionWidth) << "column " << column;
      EXPECT_EQ(run.detail.RecordedWidth(column), captionWidth) << "column " << column;
    }
    EXPECT_EQ(run.detail.AltTextColour(), Rgb(0, 0, 0));
    EXPECT_EQ(run.detail.AltBackColour(), c.altBack);
  }
}

TEST_F(ReaderTest, InventorySetKeepsTheListsExtendedStyle) {
  SetupInventoryColumns(run);
  // Inventory setup leaves the style as it found it: 0 on a fresh list, and the PLU set's style
  // after PLU setup.
  EXPECT_EQ(run.detail.ExtendedStyle(), 0u);
  SetupPluColumns(run);
  SetupInventoryColumns(run);
  EXPECT_EQ(run.detail.ExtendedStyle(), 0x21u);
}

TEST_F(ReaderTest, PluFileSkipsItsHeaderAndConvertsKeyAndDescription) {
  SetupPluColumns(run);
  SelectInbound("FDN_Maintenance.001",
                "PLU,ShortDescr,LongDescr,Price1,Price2,Tax\r\n"
                "1234,COLA 12OZ,Cola 12 oz~ can,1.25,\r\n"
                "42,SHORT DESCRIPTION,,x\r\n"
                "1234567,ABCDEFGHIJKLMNOPQRST\r\n");
  // The preset 9 shows that the reader overwrites records with the rows it put up, 3 here.
  file.records = 9;
  ReadPluFile(run, file);

  ASSERT_EQ(run.detail.RowCount(), 3);
  // "Cola 12 oz, can" is 15 characters, padded with 9 to 24. The key "1234" pads to width 5, and
  // "1234567" in row 2 is cut to "12345".
  EXPECT_EQ(Row(0, 5), (std::vector<std::string>{"1234 ", "COLA 12OZ",
                                                 "Cola 12 oz, can" + Spaces(9), "1.25", ""}));
  // An empty description is 24 spaces; numbers stay text.
  EXPECT_EQ(Row(1, 4), (std::vector<std::string>{"42   ", "SHORT DESCRIPTION", Spaces(24), "x"}));
  // One comma: two cells, the rest of the row empty.
  EXPECT_EQ(Row(2, 3), (std::vector<std::string>{"12345", "ABCDEFGHIJKLMNOPQRST", ""}));
  EXPECT_EQ(file.records, 3);
  EXPECT_EQ(file.path, "C:\\Store\\Inbound\\FDN_Maintenance.001");
  EXPECT_EQ(file.heldBecause, "");
  // Every wait the reader began it also ended (depth back to 0), and it did begin at least one.
  EXPECT_EQ(view.waitDepth, 0);
  EXPECT_GT(view.waitCount, 0);
}

TEST_F(ReaderTest, PluRowsStartAtTheFirstLineBeginningWithADigit) {
  SetupPluColumns(run);
  SelectInbound("FDN_Maintenance.001",
                "ABC letters first, long enough,x,y\n"
                "1 short,x\n"  // under 20 characters: never a row
                "   ,blank leading field is a header\n"
                "9 digits line that is long,a,b\n"
                "Z letters after the first row,a,b\n"
                "   ,blank key after the first row,c\n"
                "no comma at all in this long line\n");
  ReadPluFile(run, file);

  ASSERT_EQ(run.detail.RowCount(), 4);
  // Once rows have started, any line of 20 or more characters is a row, whatever its first
  // character. The key is trimmed and cut to 5: "9 digits..." gives "9 dig".
  EXPECT_EQ(run.detail.CellText(0, 0), "9 dig");
  EXPECT_EQ(run.detail.CellText(1, 0), "Z let");
  EXPECT_EQ(run.detail.CellText(2, 0), "");  // a blank key is the empty text
  EXPECT_EQ(run.detail.CellText(2, 1), "blank key after the first row");
  // Without any comma the whole line goes to column 0 unconverted.
  EXPECT_EQ(run.detail.CellText(3, 0), "no comma at all in this long line");
  EXPECT_EQ(file.records, 4);
}

TEST_F(ReaderTest, CellsPerLineDependOnTheKind) {
  struct Case {
    void (*setup)(vexilo::Run&);
    int (*read)(vexilo::Run&, vexilo::LoadedFile&);
    const char* name;
    std::string header;
    int lastCell;    // index of the last field that becomes a cell
    int firstEmpty;  // the column after it stays empty
  };
  const Case cases[] = {
      {SetupPluColumns, ReadPluFile, "FDN", "", 31, 32},
      {SetupGivColumns, ReadGivFile, "GIV", "", 38, 39},
      {SetupInventoryColumns, ReadFdsFile, "FDS", "a header line of the FDS file\n", 13, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(run);
    // substr(2) drops "f0" so the line starts with the digit "1" and counts as data, followed by
    // f1 to f44 and a trailing comma. FDS needs a header line because its first line never becomes
    // a row.
    SelectInbound("X_Maintenance.001", c.header + "1" + Fields(45).substr(2) + ",\n");
    c.read(run, file);
    ASSERT_EQ(run.detail.RowCount(), 1);
    // Field n lands in column n unchanged. PLU keeps 32 of its 33 columns, GIV 39, and FDS 14 of
    // its 15.
    EXPECT_EQ(run.detail.CellText(0, c.lastCell), "f" + std::to_string(c.lastCell));
    EXPECT_EQ(run.detail.CellText(0, c.firstEmpty), "");
  }
}

TEST_F(ReaderTest, LinesUnderTwentyCharactersAreIgnoredInEveryKind) {
  const std::string nineteen = "1234,ABCDEFGHIJ,1.2";  // 19 characters
  const std::string twenty = "1234,ABCDEFGHIJ,1.25";
  ASSERT_EQ(nineteen.size(), 19u);
  struct Case {
    void (*setup)(vexilo::Run&);
    int (*read)(vexilo::Run&, vexilo::LoadedFile&);
    const char* name;
    std::string header;
  };
  const Case cases[] = {
      {SetupPluColumns, ReadPluFile, "FDN", ""},
      {SetupGivColumns, ReadGivFile, "GIV", ""},
      {SetupInventoryColumns, ReadFdsFile, "FDS", "Item,Description,Location\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup(run);
    SelectInbound("X_Maintenance.001",
                  c.header + nineteen + "\n" + twenty + "\n" + nineteen + "\n");
    c.read(run, file);
    ASSERT_EQ(run.detail.RowCount(), 1);
    // Column 2 is a 24-wide text in each set, so the single 20-character row shows "1.25" padded
    // with 20 blanks.
    EXPECT_EQ(run.detail.CellText(0, 2), "1.25" + Spaces(20));
  }
}

TEST_F(ReaderTest, FdsFileCountsRowsButOneForAHeaderAlone) {
  const std::string header = "Item,Description,Location,PurcUnits\r\n";
  const std::string data = "ITEM-1,Flour~ white,Back room,Bag\r\n";
  struct Case {
    const char* name;
    std::string content;
    int rows;
    int applyCount;
  };
  // The first line is always the header, even when it looks like data. records becomes the row
  // count but at least 1 for a non-empty file; an empty file gives 0.
  const Case cases[] = {
      {"header only", header, 0, 1},
      {"header and one row", header + data, 1, 1},
      {"header and five rows", header + data + data + data + data + data, 5, 5},
      {"header and short lines", header + "x,y\n\n", 0, 1},
      {"empty file", "", 0, 0},
      {"a data-like first line is the header", data + data, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelectInbound("FDS_Maintenance.001", c.content);
    // The preset 42 shows the reader sets the count itself.
    file.records = 42;
    ReadFdsFile(run, file);
    EXPECT_EQ(run.detail.ColumnCount(), 15);
    EXPECT_EQ(run.detail.RowCount(), c.rows);
    EXPECT_EQ(file.records, c.applyCount);
  }
  // The item number is a key of width 20: short keys keep 10 blanks.
  SelectInbound("FDS_Maintenance.001", header + data);
  ReadFdsFile(run, file);
  // Column 1 keeps its tilde: unlike the PLU and GIV descriptions it is not converted. Location is
  // padded to 24.
  EXPECT_EQ(Row(0, 3), (std::vector<std::string>{"ITEM-1" + Spaces(10), "Flour~ white",
                                                 "Back room" + Spaces(15)}));
}

// A clicked file is read from the list it came from: Inbound, or the kind's
// archive directory.
TEST_F(ReaderTest, SourcePathFollowsTheMarker) {
  struct Case {
    int (*read)(vexilo::Run&, vexilo::LoadedFile&);
    MaintenanceKind kind;
    SourceMarker marker;
    const char* directory;
    const char* wantDirectory;
  };
  // The marker picks the directory: Inbound, or the kind's archive directory. PLM reads from
  // GIVmnt like GIV.
  const Case cases[] = {
      {ReadPluFile, MaintenanceKind::FDN, SourceMarker::Inbound, "Inbound", "C:\\Store\\Inbound\\"},
      {ReadPluFile, MaintenanceKind::FDN, SourceMarker::Archive, "PLUmnt", "C:\\Store\\PLUmnt\\"},
      {ReadGivFile, MaintenanceKind::GIV, SourceMarker::Archive, "GIVmnt", "C:\\Store\\GIVmnt\\"},
      {ReadGivFile, MaintenanceKind::PLM, SourceMarker::Archive, "GIVmnt", "C:\\Store\\GIVmnt\\"},
      {ReadFdsFile, MaintenanceKind::FDS, SourceMarker::Archive, "FDSmnt", "C:\\Store\\FDSmnt\\"},
      {ReadFdsFile, MaintenanceKind::FDS, SourceMarker::Inbound, "Inbound", "C:\\Store\\Inbound\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantDirectory);
    SetupPluColumns(run);
    // The first line begins with a letter and is skipped as a header; the second begins with a
    // digit and is the one row.
    WriteStoreFile(c.directory, "Some_File.007",
                   "Header line of this file here\n1234,a line that is long enough\n");
    file = vexilo::testing::ChosenFile(run, c.kind, c.marker, "Some_File.007");
    EXPECT_EQ(file.path, std::string(c.wantDirectory) + "Some_File.007");
    c.read(run, file);
    EXPECT_EQ(run.detail.RowCount(), 1);
  }
}

TEST_F(ReaderTest, MissingFileLeavesTheListEmptyAndTheCountAsItWas) {
  SetupPluColumns(run);
  run.detail.PutCell(0, 0, "stale");
  // The file never exists. The 7 shows that a failed open keeps the count, while path is still
  // filled and any earlier held reason is cleared.
  file = vexilo::testing::ChosenFile(run, MaintenanceKind::FDN, SourceMarker::Inbound,
                                     "FDN_Maintenance.009", 7);
  file.heldBecause = "held before";
  ReadPluFile(run, file);
  EXPECT_EQ(run.detail.RowCount(), 0);
  EXPECT_EQ(file.records, 7);
  EXPECT_EQ(file.path, "C:\\Store\\Inbound\\FDN_Maintenance.009");
  EXPECT_EQ(file.heldBecause, "");
  // A missing file raises no message, and the wait it began is ended.
  EXPECT_TRUE(view.messages.empty());
  EXPECT_EQ(view.waitDepth, 0);
}

TEST_F(ReaderTest, FileStillBeingWrittenIsHeldUnread) {
  SetupGivColumns(run);
  SelectInbound("GIV_Maintenance.001", "1234,a line that is long enough,x\n");
  WriterProcess writer(root.At(StoreFile("Inbound", "GIV_Maintenance.001")));
  ASSERT_TRUE(writer.opened());
  // The reader is run unattended with PLM current, the path on which a file could be applied right
  // after reading.
  run.state.unattended = true;
  run.state.SetCurrent(MaintenanceKind::PLM, true);
  file.records = 3;
  ReadGivFile(run, file);

  EXPECT_EQ(run.detail.RowCount(), 0);
  EXPECT_EQ(file.records, 3);
  // The open writer is detected before reading: no rows, the count kept, the reason recorded, and
  // C/POS/hostchng.dat never written.
  EXPECT_EQ(file.heldBecause, "still being written");
  EXPECT_FALSE(root.Exists("C/POS/hostchng.dat"));
}

// An unattended load applies the file at once and takes its digest from the
// same read, however many pieces it came in; the dialog takes none, and a
// read that fails leaves none of an earlier file behind.
TEST_F(ReaderTest, UnattendedLoadTakesTheDigestOfWhatItRead) {
  std::string content = "SKU,ShortDescr\r\n";
  for (int i = 0; i < 20000; ++i)
    content += std::to_string(10000 + i) + ",ITEM " + std::to_string(i) + ",long enough\r\n";
  SelectInbound("GIV_Maintenance.001", content);
  SetupGivColumns(run);
  const std::string path = "C:\\Store\\Inbound\\GIV_Maintenance.001";

  // Read in the dialog (not unattended), the file gets no digest.
  ASSERT_EQ(ReadGivFile(run, file), 20000);
  EXPECT_TRUE(file.digest.sha256.empty())
      << "the dialog digests the file only when Accept applies it";

  run.state.unattended = true;
  struct Case {
    const char* name;
    int (*read)(vexilo::Run&, vexilo::LoadedFile&);
  };
  const Case cases[] = {
      {"into the list", ReadGivFile},
      {"streamed",
       [](vexilo::Run& r, vexilo::LoadedFile& f) {
         // The streaming reader gets a callback that ignores its rows, so only the count and the
         // digest are checked.
         return StreamGivFile(r, f, 3, [](std::span<const std::string_view>) {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The digest is cleared before each case, so the streamed case cannot pass on what the first
    // case left.
    file.digest = {};
    ASSERT_EQ(c.read(run, file), 20000);
    EXPECT_EQ(file.digest.path, path);
    // Size and SHA-256 cover the whole file, header included, although it came in several pieces.
    EXPECT_EQ(file.digest.size, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(file.digest.sha256, platform::Sha256Hex(content));
  }

  file = vexilo::testing::ChosenFile(run, MaintenanceKind::GIV, SourceMarker::Inbound,
                                     "GIV_Maintenance.002");
  // GIV_Maintenance.002 does not exist: the read returns -1 and no digest is filled in.
  EXPECT_EQ(ReadGivFile(run, file), -1);
  EXPECT_TRUE(file.digest.path.empty());
  EXPECT_TRUE(file.digest.sha256.empty());
}

TEST_F(ReaderTest, LongCellsWidenTheirColumnByTenPixels) {
  SetupPluColumns(run);
  const int captionWidth = run.detail.RecordedWidth(1);
  const std::string longText(40, 'W');
  // Line one's key is "1", so it is a data row of 20+ characters carrying the 40-character text.
  // Line two is 22 characters and is also a row.
  SelectInbound("FDN_Maintenance.001", "1," + longText + ",d,e\n12,short text here,x,y\n");
  ReadPluFile(run, file);
  // Cells widen their column to text width + 10 here, against + 20 in the file lists. The "short
  // text" of row two does not narrow it back.
  EXPECT_EQ(run.detail.RecordedWidth(1), view.TextWidth(longText) + 10);
  EXPECT_EQ(run.detail.ColumnWidth(1), view.TextWidth(longText) + 10);
  EXPECT_GT(run.detail.RecordedWidth(1), captionWidth);
  EXPECT_EQ(run.detail.RecordedWidth(3),
            view.TextWidth("Price 1") + 15);  // "d" is narrower than the caption
}

}  // namespace
}  // namespace vexilo
