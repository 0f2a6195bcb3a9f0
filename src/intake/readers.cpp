// The detail column sets and the readers of the three comma-separated kinds
// (FDN, GIV and PLM, FDS). A data line's field i becomes column i of its row;
// the column index is the record layout that the PLU merge and the scale
// host-change file read back, so the cells must be exactly the fields.
#include "intake/readers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/file_steps.h"
#include "app/outcome.h"
#include "intake/csv_layouts.h"
#include "intake/fields.h"
#include "intake/text_lines.h"
#include "platform/digest.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"

namespace vexilo {
namespace {

constexpr int kDetailCellMargin = 10;

constexpr Colour kLightYellow = Rgb(255, 255, 180);
constexpr Colour kCyan = Rgb(0, 255, 255);

// The file summary of the binary kinds; not a file layout, so it lives here.
constexpr CsvColumn kSummaryColumns[] = {{0, "File Name           "},
                                         {1, "DateModified                    "}};

// Prepares the detail list for a column set and puts up its columns, each as
// wide as its caption plus 15, then records those widths.
void PutUpColumnSet(Run& run, std::span<const CsvColumn> columns, Colour altBack,
                    bool gridAndFullRow) {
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
  HeaderRule header;
  const CsvLayout& layout;
};

constexpr ReaderKind kPluReader{HeaderRule::UntilFirstDigit, kPluLayout};
constexpr ReaderKind kGivReader{HeaderRule::UntilFirstDigit, kGivLayout};
constexpr ReaderKind kFdsReader{HeaderRule::FirstLongLine, kInventoryLayout};

// The cells of one data line as the detail list holds them: field i as
// column i (no quoting: every comma separates), the key and the description
// converted. A line without any comma goes to column 0 as it stands. Only
// the first `wanted` cells are cut (every cell of the line when that is more).
// Kept from line to line, so that a large file costs no allocation per line.
class DataLineCells {
 public:
  std::span<const std::string_view> Of(std::string_view line, const CsvLayout& layout, int wanted) {
    SplitFieldsInto(line, std::min(wanted, layout.cellsPerLine), cells_);
    if (cells_.size() > kKeyColumn && line.find(',') != std::string_view::npos) {
      key_ = KeyText(cells_[kKeyColumn], layout.keyWidth);
      cells_[kKeyColumn] = key_;
    }
    if (cells_.size() > kDescriptionColumn) {
      description_ = DescriptionText(cells_[kDescriptionColumn], kDescriptionWidth);
      cells_[kDescriptionColumn] = description_;
    }
    return cells_;
  }

 private:
  std::vector<std::string_view> cells_;
  std::string key_;
  std::string description_;
};

bool StartsWithDigit(std::string_view line) {
  return !line.empty() && line[0] >= '0' && line[0] <= '9';
}

// Reads the loaded file and hands each data row's cells (the first
// `wantedCells`) to `putRow` with its row number, as its line is read: the
// file comes in pieces, so that a large file is never held whole beside its
// rows. Returns the number of rows read, or -1 when the file could not be
// read (the rows handed over are then void, and `file` says why it stays).
template <typename PutRow>
int ReadDataRows(Run& run, LoadedFile& file, const ReaderKind& reader, int wantedCells,
                 PutRow&& putRow) {
  file.heldBecause.clear();
  file.readWhole = false;

  int row = 0;
  bool headerSkipped = false;
  DataLineCells cells;
  const auto putLine = [&](std::string_view line) {
    if (line.size() < kShortestDataLine) return;
    if (reader.header == HeaderRule::UntilFirstDigit) {
      if (row == 0 && !StartsWithDigit(line)) return;
    } else if (!headerSkipped) {
      headerSkipped = true;
      return;
    }
    putRow(row, cells.Of(line, reader.layout, wantedCells));
    ++row;
  };
  // An unattended run applies the file at once: its digest, which the
  // applied journal knows it by, is taken from the same read.
  file.digest = {};
  std::optional<platform::Sha256Stream> digest;
  if (run.state.unattended) digest.emplace();
  std::int64_t bytes = 0;
  PieceLines lines;
  platform::FileStatus opened;
  const platform::ReadStatus status = platform::ReadFileInPieces(
      file.path,
      [&](std::string_view piece) {
        if (digest) digest->Update(piece);
        bytes += static_cast<std::int64_t>(piece.size());
        lines.Feed(piece, putLine);
      },
      &opened);
  if (status == platform::ReadStatus::Ok) lines.Finish(putLine);
  switch (status) {
    case platform::ReadStatus::Ok:
      file.readWhole = true;
      if (digest) {
        file.digest = {file.path, bytes, static_cast<std::int64_t>(opened.lastWrite),
                       digest->Hex()};
      }
      break;
    case platform::ReadStatus::Missing:
      return -1;
    case platform::ReadStatus::Busy:
      // A transfer still writes the file: it stays where it is for a later run.
      file.heldBecause = StillBeingWrittenCause(file.path);
      return -1;
    case platform::ReadStatus::Failed:
      // It exists but cannot be read: never consume a file nobody has seen.
      file.heldBecause = kCouldNotBeRead;
      return -1;
  }
  // A file whose only long line is its header still counts one, which tells
  // Accept that there is nothing to hand off but the file may be consumed.
  if (reader.header == HeaderRule::FirstLongLine && row == 0 && headerSkipped) return 1;
  return row;
}

// Reads the loaded file into the detail list, each line put up as it
// comes. Returns the number of rows read, or -1 when the file could not be
// read (the records count is then left as it was).
int ReadIntoDetail(Run& run, LoadedFile& file, const ReaderKind& reader) {
  CSortListCtrl& list = run.detail;
  list.DeleteAllRows();
  const int rows = ReadDataRows(run, file, reader, reader.layout.cellsPerLine,
                                [&list](int row, std::span<const std::string_view> cells) {
                                  for (std::size_t i = 0; i < cells.size(); ++i)
                                    list.Widen(static_cast<int>(i), cells[i], kDetailCellMargin);
                                  list.PutRow(row, cells);
                                });
  if (rows < 0) list.DeleteAllRows();  // nothing of a file not read whole
  return rows;
}

}  // namespace

void SetupPluColumns(Run& run) { PutUpColumnSet(run, kPluLayout.columns, kLightYellow, true); }

void SetupGivColumns(Run& run) { PutUpColumnSet(run, kGivLayout.columns, kCyan, true); }

// Keeps the extended style the list already has (the PLU set switched on grid
// lines and full-row selection at start-up).
void SetupInventoryColumns(Run& run) {
  PutUpColumnSet(run, kInventoryLayout.columns, kLightYellow, false);
}

void SetupFileSummaryColumns(Run& run) { PutUpColumnSet(run, kSummaryColumns, kLightYellow, true); }

int ReadPluFile(Run& run, LoadedFile& file) {
  WaitCursor wait(run.view);
  const int rows = ReadIntoDetail(run, file, kPluReader);
  if (rows >= 0) file.records = rows;
  return rows;
}

int ReadGivFile(Run& run, LoadedFile& file) {
  WaitCursor wait(run.view);
  const int rows = ReadIntoDetail(run, file, kGivReader);
  if (rows >= 0) file.records = rows;
  return rows;
}

int StreamGivFile(Run& run, LoadedFile& file, int wantedCells,
                  const std::function<void(std::span<const std::string_view>)>& row) {
  WaitCursor wait(run.view);
  run.detail.DeleteAllRows();
  const int rows =
      ReadDataRows(run, file, kGivReader, wantedCells,
                   [&row](int, std::span<const std::string_view> cells) { row(cells); });
  if (rows >= 0) file.records = rows;
  return rows;
}

int StreamDataRows(Run& run, MaintenanceKind kind, const LoadedFile& file, int wantedCells,
                   const std::function<void(std::span<const std::string_view>)>& row,
                   std::string* heldBecause) {
  WaitCursor wait(run.view);
  const ReaderKind& reader = kind == MaintenanceKind::FDN   ? kPluReader
                             : kind == MaintenanceKind::FDS ? kFdsReader
                                                            : kGivReader;
  LoadedFile reading = file;
  const int rows =
      ReadDataRows(run, reading, reader, wantedCells,
                   [&row](int, std::span<const std::string_view> cells) { row(cells); });
  if (heldBecause != nullptr) *heldBecause = reading.heldBecause;
  return rows;
}

int CountGivFile(Run& run, LoadedFile& file) {
  WaitCursor wait(run.view);
  run.detail.DeleteAllRows();
  const int rows =
      ReadDataRows(run, file, kGivReader, 0, [](int, std::span<const std::string_view>) {});
  if (rows >= 0) file.records = rows;
  return rows;
}

int ReadFdsFile(Run& run, LoadedFile& file) {
  WaitCursor wait(run.view);
  SetupInventoryColumns(run);
  const int count = ReadIntoDetail(run, file, kFdsReader);
  if (count >= 0) file.records = count;
  return count;
}

}  // namespace vexilo
