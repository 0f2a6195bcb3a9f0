// The detail column sets and the readers of the three comma-separated kinds
// (FDN, GIV and PLM, FDS). A data line's field i becomes column i of its row;
// the column index is the record layout that the PLU merge and the scale
// host-change file read back, so the cells must be exactly the fields.
#include "intake/readers.h"

#include <span>
#include <string_view>
#include <vector>

#include "intake/csv_layouts.h"
#include "app/outcome.h"
#include "intake/fields.h"
#include "intake/text_lines.h"
#include "platform/file_ops.h"

namespace vexilo {
namespace {

constexpr int kDetailCellMargin = 10;

constexpr Colour kLightYellow = Rgb(255, 255, 180);
constexpr Colour kCyan = Rgb(0, 255, 255);

// The file summary of the binary kinds; not a file layout, so it lives here.
constexpr CsvColumn kSummaryColumns[] = {{0, "File Name           "}, {1, "DateModified                    "}};

// Prepares the detail list for a column set and puts up its columns, each as
// wide as its caption plus 15, then records those widths.
void PutUpColumnSet(Run& run, std::span<const CsvColumn> columns, Colour altBack, bool gridAndFullRow) {
  CSortListCtrl& list = run.detail;
  list.SetAltTextColour(Rgb(0, 0, 0));
  list.SetAltBackColour(altBack);
  if (gridAndFullRow) list.SetExtendedStyle(kExStyleGridLines | kExStyleFullRowSelect);
  list.DeleteAllRows();
  list.DeleteAllColumns();
  for (const CsvColumn& column : columns) list.AddColumn(column.caption, column.index);
  list.FillWidthRecord();
}

enum class HeaderRule {
  UntilFirstDigit,  // before the first row, lines not starting with 0-9 are headers
  FirstLongLine,    // the first line of 20 or more characters is the header
};

struct ReaderKind {
  std::string StorePaths::*archiveDir;
  HeaderRule header;
  const CsvLayout& layout;
};

constexpr ReaderKind kPluReader{&StorePaths::pluDir, HeaderRule::UntilFirstDigit, kPluLayout};
constexpr ReaderKind kGivReader{&StorePaths::givDir, HeaderRule::UntilFirstDigit, kGivLayout};
constexpr ReaderKind kFdsReader{&StorePaths::fdsDir, HeaderRule::FirstLongLine, kInventoryLayout};

// Splits one data line into the cells of a new row at `row`. No quoting:
// every comma separates. A line without any comma goes to column 0 as it
// stands.
void PutDataLine(CSortListCtrl& list, int row, std::string_view line, const CsvLayout& layout) {
  std::vector<std::string_view> cells = SplitFields(line, layout.cellsPerLine);
  std::string key;
  std::string description;
  if (cells.size() > kKeyColumn && line.find(',') != std::string_view::npos) {
    key = KeyText(cells[kKeyColumn], layout.keyWidth);
    cells[kKeyColumn] = key;
  }
  if (cells.size() > kDescriptionColumn) {
    description = DescriptionText(cells[kDescriptionColumn], kDescriptionWidth);
    cells[kDescriptionColumn] = description;
  }
  for (std::size_t i = 0; i < cells.size(); ++i) list.Widen(static_cast<int>(i), cells[i], kDetailCellMargin);
  list.PutRow(row, cells);
}

bool StartsWithDigit(std::string_view line) { return !line.empty() && line[0] >= '0' && line[0] <= '9'; }

// Reads the selected file into the detail list (or, without `putRows`, only
// counts its data lines). Returns the number of rows read, or -1 when the
// file could not be read (the apply count is then left as it was).
int ReadIntoDetail(Run& run, const ReaderKind& reader, bool putRows = true) {
  RunState& state = run.state;
  state.heldBecause.clear();
  run.detail.DeleteAllRows();

  const std::string& directory =
      state.marker == SourceMarker::Inbound ? run.paths.inboundDir : run.paths.*(reader.archiveDir);
  state.sourceFilePath = directory + state.selectedFileName;

  // The file is read in pieces, each line put up as it comes, so that a
  // large file is never held whole beside its rows.
  int row = 0;
  bool headerSkipped = false;
  const auto putLine = [&](std::string_view line) {
    if (line.size() < kShortestDataLine) return;
    if (reader.header == HeaderRule::UntilFirstDigit) {
      if (row == 0 && !StartsWithDigit(line)) return;
    } else if (!headerSkipped) {
      headerSkipped = true;
      return;
    }
    if (putRows) PutDataLine(run.detail, row, line, reader.layout);
    ++row;
  };
  PieceLines lines;
  const platform::ReadStatus status = platform::ReadFileInPieces(
      state.sourceFilePath, [&](std::string_view piece) { lines.Feed(piece, putLine); });
  if (status == platform::ReadStatus::Ok) lines.Finish(putLine);
  if (status != platform::ReadStatus::Ok) run.detail.DeleteAllRows();  // nothing of a file not read whole
  switch (status) {
    case platform::ReadStatus::Ok:
      break;
    case platform::ReadStatus::Missing:
      return -1;
    case platform::ReadStatus::Busy:
      // A transfer still writes the file: it stays where it is for a later run.
      state.heldBecause = kStillBeingWritten;
      return -1;
    case platform::ReadStatus::Failed:
      // It exists but cannot be read: never consume a file nobody has seen.
      state.heldBecause = kCouldNotBeRead;
      return -1;
  }
  // A file whose only long line is its header still counts one, which tells
  // Accept that there is nothing to hand off but the file may be consumed.
  if (reader.header == HeaderRule::FirstLongLine && row == 0 && headerSkipped) return 1;
  return row;
}

}  // namespace

void SetupPluColumns(Run& run) { PutUpColumnSet(run, kPluLayout.columns, kLightYellow, true); }

void SetupGivColumns(Run& run) { PutUpColumnSet(run, kGivLayout.columns, kCyan, true); }

// Keeps the extended style the list already has (the PLU set switched on grid
// lines and full-row selection at start-up).
void SetupInventoryColumns(Run& run) { PutUpColumnSet(run, kInventoryLayout.columns, kLightYellow, false); }

void SetupFileSummaryColumns(Run& run) { PutUpColumnSet(run, kSummaryColumns, kLightYellow, true); }

int ReadPluFile(Run& run) {
  WaitCursor wait(run.view);
  const int rows = ReadIntoDetail(run, kPluReader);
  if (rows >= 0) run.state.applyCount = rows;
  return rows;
}

int ReadGivFile(Run& run) {
  WaitCursor wait(run.view);
  const int rows = ReadIntoDetail(run, kGivReader);
  if (rows >= 0) run.state.applyCount = rows;
  return rows;
}

int CountGivFile(Run& run) {
  WaitCursor wait(run.view);
  const int rows = ReadIntoDetail(run, kGivReader, false);
  if (rows >= 0) run.state.applyCount = rows;
  return rows;
}

int ReadFdsFile(Run& run) {
  WaitCursor wait(run.view);
  SetupInventoryColumns(run);
  const int count = ReadIntoDetail(run, kFdsReader);
  if (count >= 0) run.state.applyCount = count;
  return count;
}

}  // namespace vexilo
