// The detail column sets and the readers of the three comma-separated kinds
// (FDN, GIV and PLM, FDS). A data line's field i becomes column i of its row;
// the column index is the record layout that the PLU merge and the scale
// host-change file read back, so the cells must be exactly the fields.
#include "intake/readers.h"

#include <span>
#include <string_view>

#include "intake/fields.h"
#include "intake/text_lines.h"
#include "platform/file_ops.h"

namespace vexilo {
namespace {

constexpr int kDetailCellMargin = 10;
constexpr std::size_t kShortestDataLine = 20;
constexpr int kDescriptionColumn = 2;
constexpr int kDescriptionWidth = 24;

constexpr Colour kLightYellow = Rgb(255, 255, 180);
constexpr Colour kCyan = Rgb(0, 255, 255);

constexpr const char* kPluCaptions[] = {
    "PLU #",     "ShortDescr", "Long Description ", "Price 1",  "Price 2",  "Tax",
    "Class",     "Call",       "Dept",              "Catg",     "Price 3",  "Price 4",
    "Price Lmt", "ModsCn",     "Hold",              "Bitmap",   "Type",     "Restrict",
    "Enforce",   "FrMod1",     "FrMod2",            "FrMod3",   "FrMod4",   "Dsc1",
    "Dsc2",      "Dsc3",       "Dsc4",              "Dsc5",     "Dsc6",     "Dsc7",
    "ModToMod",  "Reference",  "Delete"};

constexpr const char* kGivCaptions[] = {
    "SKU ",       "ShortDescr  ", "Long Description        ", "Price 1 ",   "Tax",
    "PLU X-Ref",  "Class",        "Call",                     "Dept",       "Catg",
    "PackDsc",    "Units-Pack",   "Units-Unit",               "Vendor",     "UCost",
    "Price 2",    "Qty 2",        "Price 3",                  "Qty 3",      "Price 4",
    "Qty 4",      "QOH  ",        "QOO  ",                    "MOQ  ",      "ROQ  ",
    "ROP  ",      "AltIndex  ",   "DiscFlag",                 "LinkCode",   "SplitPrice",
    "MixMatch",   "Coupon",       "Deposit",                  "Link Only",  "AdvFlag",
    "Advantage",  "Scale",        "AdvCpn",                   "UnitDsc"};

constexpr const char* kInventoryCaptions[] = {
    "Item #   ",  "Description ", "Location",  "PurcUnits", "InvUnits",
    "MenuUnits",  "Purc->Inv",    "Inv->Menu", "$-MenuUnit", "VendorName",
    "DayCode",    " ROP    ",     " ROQ    ",  " MOQ    ",   " QOO    "};

constexpr const char* kSummaryCaptions[] = {"File Name           ", "DateModified                    "};

static_assert(std::size(kPluCaptions) == 33);
static_assert(std::size(kGivCaptions) == 39);
static_assert(std::size(kInventoryCaptions) == 15);

// Prepares the detail list for a column set and puts up its columns, each as
// wide as its caption plus 15, then records those widths.
void PutUpColumnSet(Run& run, std::span<const char* const> captions, Colour altBack, bool gridAndFullRow) {
  CSortListCtrl& list = run.detail;
  list.SetAltTextColour(Rgb(0, 0, 0));
  list.SetAltBackColour(altBack);
  if (gridAndFullRow) list.SetExtendedStyle(kExStyleGridLines | kExStyleFullRowSelect);
  list.DeleteAllRows();
  list.DeleteAllColumns();
  int column = 0;
  for (const char* caption : captions) list.AddColumn(caption, column++);
  list.FillWidthRecord();
}

enum class HeaderRule {
  UntilFirstDigit,  // before the first row, lines not starting with 0-9 are headers
  FirstLongLine,    // the first line of 20 or more characters is the header
};

struct ReaderKind {
  std::string StorePaths::*archiveDir;
  HeaderRule header;
  int cellsPerLine;
  int keyWidth;
};

constexpr ReaderKind kPluReader{&StorePaths::pluDir, HeaderRule::UntilFirstDigit, 32, 5};
constexpr ReaderKind kGivReader{&StorePaths::givDir, HeaderRule::UntilFirstDigit, 39, 5};
constexpr ReaderKind kFdsReader{&StorePaths::fdsDir, HeaderRule::FirstLongLine, 14, 20};

void PutDetailCell(CSortListCtrl& list, int row, int column, std::string text) {
  list.Widen(column, text, kDetailCellMargin);
  list.PutCell(row, column, std::move(text));
}

// Splits one data line into the cells of row `row`. No quoting: every comma
// separates. A line without any comma goes to column 0 as it stands.
void PutDataLine(CSortListCtrl& list, int row, std::string_view line, const ReaderKind& reader) {
  std::string_view rest = line;
  for (int i = 0; i < reader.cellsPerLine; ++i) {
    std::string_view field;
    bool endedAtComma = false;
    const std::size_t comma = rest.find(',');
    if (comma != std::string_view::npos) {
      field = rest.substr(0, comma);
      rest.remove_prefix(comma + 1);
      endedAtComma = true;
    } else {
      if (rest.empty()) break;
      field = rest;
      rest = {};
    }
    if (i == 0 && endedAtComma) {
      PutDetailCell(list, row, i, KeyText(field, reader.keyWidth));
    } else if (i == kDescriptionColumn) {
      PutDetailCell(list, row, i, DescriptionText(field, kDescriptionWidth));
    } else {
      PutDetailCell(list, row, i, std::string(field));
    }
  }
}

bool StartsWithDigit(std::string_view line) { return !line.empty() && line[0] >= '0' && line[0] <= '9'; }

// Reads the selected file into the detail list. Returns the number of rows
// read, or -1 when the file could not be read (the apply count is then left
// as it was).
int ReadIntoDetail(Run& run, const ReaderKind& reader) {
  RunState& state = run.state;
  state.holdSource = false;
  run.detail.DeleteAllRows();

  const std::string& directory =
      state.marker == SourceMarker::Inbound ? run.paths.inboundDir : run.paths.*(reader.archiveDir);
  state.sourceFilePath = directory + state.selectedFileName;

  std::string content;
  switch (platform::ReadWholeFile(state.sourceFilePath, content)) {
    case platform::ReadStatus::Ok:
      break;
    case platform::ReadStatus::Missing:
      return -1;
    case platform::ReadStatus::Busy:
      // A transfer still writes the file: it stays where it is for a later run.
      state.holdSource = true;
      if (state.unattended) run.report.LeftWaiting(state.sourceFilePath, "still being written");
      return -1;
    case platform::ReadStatus::Failed:
      // It exists but cannot be read: never consume a file nobody has seen.
      state.holdSource = true;
      if (state.unattended) run.report.LeftWaiting(state.sourceFilePath, "could not be read");
      return -1;
  }

  int row = 0;
  bool headerSkipped = false;
  TextLines lines(content);
  std::string_view line;
  while (lines.Next(line)) {
    if (line.size() < kShortestDataLine) continue;
    if (reader.header == HeaderRule::UntilFirstDigit) {
      if (row == 0 && !StartsWithDigit(line)) continue;
    } else if (!headerSkipped) {
      headerSkipped = true;
      continue;
    }
    PutDataLine(run.detail, row, line, reader);
    ++row;
  }
  // A file whose only long line is its header still counts one, which tells
  // Accept that there is nothing to hand off but the file may be consumed.
  if (reader.header == HeaderRule::FirstLongLine && row == 0 && headerSkipped) return 1;
  return row;
}

}  // namespace

void SetupPluColumns(Run& run) { PutUpColumnSet(run, kPluCaptions, kLightYellow, true); }

void SetupGivColumns(Run& run) { PutUpColumnSet(run, kGivCaptions, kCyan, true); }

// Keeps the extended style the list already has (the PLU set switched on grid
// lines and full-row selection at start-up).
void SetupInventoryColumns(Run& run) { PutUpColumnSet(run, kInventoryCaptions, kLightYellow, false); }

void SetupFileSummaryColumns(Run& run) { PutUpColumnSet(run, kSummaryCaptions, kLightYellow, true); }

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

int ReadFdsFile(Run& run) {
  WaitCursor wait(run.view);
  SetupInventoryColumns(run);
  const int count = ReadIntoDetail(run, kFdsReader);
  if (count >= 0) run.state.applyCount = count;
  return count;
}

}  // namespace vexilo
