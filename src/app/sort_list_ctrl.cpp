/*
 * Keeps a list's columns and rows, with every row's cells encoded in one shared CellStore, and
 * sorts rows by a column's text ignoring case. SetCell appends in place when the row is the last
 * one written to the store. Otherwise Rewrite encodes the whole row anew at the store's end and
 * counts the old bytes as waste, which CompactWhenWasteful reclaims by copying every row into a
 * fresh store. tailRow_ and tailCells_ name the row that may still grow in place and how many
 * cells it holds.
 */
#include "app/sort_list_ctrl.h"

#include <algorithm>
#include <cstring>

#include "platform/text_case.h"

namespace vexilo {

namespace {
// Returned by reference when ColumnCaption is asked for a column out of range.
const std::string kEmpty;
}  // namespace

Colour ReadableTextBackground(bool backgroundIsDefault, Colour current, Colour windowColour,
                              Colour buttonFace) {
  // Only a default background on a window coloured like button faces is changed. Brightness sums
  // the three 8-bit channels (at most 765). A face of Rgb(240,240,240) sums to 720, above 382, and
  // gets white; a white face gets silver instead. A darker face gets grey 83, or black when the
  // face is already that grey.
  if (!backgroundIsDefault) return current;
  if (windowColour != buttonFace) return current;
  const unsigned brightness =
      (buttonFace & 0xFF) + ((buttonFace >> 8) & 0xFF) + ((buttonFace >> 16) & 0xFF);
  if (brightness > 382)
    return buttonFace == Rgb(255, 255, 255) ? Rgb(192, 192, 192) : Rgb(255, 255, 255);
  return buttonFace == Rgb(83, 83, 83) ? Rgb(0, 0, 0) : Rgb(83, 83, 83);
}

CSortListCtrl::CSortListCtrl(int id) : id_(id) {}

int CSortListCtrl::TextWidth(std::string_view text) const {
  if (measure_) return measure_(text);
  // Without a measure, seven pixels per byte: a 10-byte text is 70 wide.
  return static_cast<int>(text.size()) * 7;
}

int CSortListCtrl::AddColumn(const std::string& caption, int index) {
  // An index past the end appends and a negative one inserts first. The new column is its
  // caption's width plus 15.
  const int at = std::clamp(index, 0, ColumnCount());
  columns_.insert(columns_.begin() + at, Column{caption, TextWidth(caption) + 15});
  // Only rows holding a cell at or after the insertion point are re-encoded.
  for (Row& row : rows_) InsertEmptyCell(row, at);
  CompactWhenWasteful();
  ++revision_;
  return at;
}

const std::string& CSortListCtrl::ColumnCaption(int column) const {
  if (column < 0 || column >= ColumnCount()) return kEmpty;
  return columns_[static_cast<std::size_t>(column)].caption;
}

bool CSortListCtrl::DeleteColumn(int column) {
  if (column < 0 || column >= ColumnCount()) return false;
  columns_.erase(columns_.begin() + column);
  for (Row& row : rows_) EraseCell(row, column);
  CompactWhenWasteful();
  ++revision_;
  return true;
}

void CSortListCtrl::DeleteAllColumns() {
  while (DeleteColumn(0)) {
  }
}

int CSortListCtrl::ColumnWidth(int column) const {
  if (column < 0 || column >= ColumnCount()) return 0;
  return columns_[static_cast<std::size_t>(column)].width;
}

void CSortListCtrl::SetColumnWidth(int column, int pixels) {
  if (column < 0 || column >= ColumnCount()) return;
  columns_[static_cast<std::size_t>(column)].width = pixels;
  ++revision_;
}

void CSortListCtrl::DeleteAllRows() {
  // The memory goes back with the rows: a list of a large file is not kept
  // for the rest of the run.
  std::vector<Row>().swap(rows_);
  // Assigning a fresh store frees every chunk, which is why tailRow_ is cleared next: it pointed
  // into them.
  store_ = CellStore();
  tailRow_ = nullptr;
  tailCells_ = 0;
  selectedRow_ = -1;
  ++revision_;
}

void CSortListCtrl::PutCell(int row, int column, std::string_view text) {
  if (column < 0 || column >= ColumnCount()) return;
  // Writing column 0 inserts a new row at `row`, clamped, with its requested index as sort key.
  // Other columns change an existing row and ignore a row out of range.
  if (column == 0) {
    Row newRow;
    newRow.sortKey = row;
    // A row whose encoding would pass 32 bits is refused and nothing is inserted.
    if (!SetCell(newRow, 0, text)) return;
    InsertRow(row, newRow);
  } else {
    if (row < 0 || row >= RowCount()) return;
    if (!SetCell(rows_[static_cast<std::size_t>(row)], column, text)) return;
    CompactWhenWasteful();
  }
  ++revision_;
}

void CSortListCtrl::PutRow(int row, std::span<const std::string_view> cells) {
  if (ColumnCount() == 0) return;
  const std::string_view empty[1] = {};
  // An empty span becomes one empty cell, so the row encodes as a single zero byte.
  if (cells.empty()) cells = empty;
  Row newRow;
  newRow.sortKey = row;
  if (!Rewrite(newRow, cells.first(std::min(cells.size(), columns_.size())))) return;
  InsertRow(row, newRow);
  ++revision_;
}

void CSortListCtrl::InsertRow(int row, const Row& newRow) {
  const int at = std::clamp(row, 0, RowCount());
  if (at == RowCount()) {
    rows_.push_back(newRow);
  } else {
    rows_.insert(rows_.begin() + at, newRow);
    // An insert at or before the selected row moves the selection down so it stays on the same
    // row.
    if (selectedRow_ >= at) ++selectedRow_;
  }
}

std::string_view CSortListCtrl::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return {};
  return Cell(rows_[static_cast<std::size_t>(row)], column);
}

int CSortListCtrl::SortKey(int row) const {
  if (row < 0 || row >= RowCount()) return -1;
  return rows_[static_cast<std::size_t>(row)].sortKey;
}

void CSortListCtrl::FillWidthRecord() {
  widthRecord_.fill(0);
  // Only the first kColumnWidthRecordSize columns are recorded; the rest of the record is 0.
  for (int c = 0; c < ColumnCount() && c < kColumnWidthRecordSize; ++c) {
    widthRecord_[static_cast<std::size_t>(c)] = ColumnWidth(c);
  }
}

int CSortListCtrl::RecordedWidth(int column) const {
  if (column < 0 || column >= kColumnWidthRecordSize) return 0;
  return widthRecord_[static_cast<std::size_t>(column)];
}

void CSortListCtrl::Widen(int column, std::string_view text, int margin) {
  if (column < 0 || column >= kColumnWidthRecordSize) return;
  const int wanted = TextWidth(text) + margin;
  int& recorded = widthRecord_[static_cast<std::size_t>(column)];
  // Widen only grows. With recorded 80, a 10-byte text measured at 70 plus a margin of 15 wants
  // 85, so both the record and the column become 85.
  if (wanted > recorded) {
    recorded = wanted;
    SetColumnWidth(column, wanted);
  }
}

int CSortListCtrl::OnColumnClick(int column) {
  // Clicking the sorted column again flips the direction; a new column keeps the current one.
  if (column == sortColumn_) sortAscending_ = !sortAscending_;
  sortColumn_ = column;
  const std::size_t n = rows_.size();
  // Keys are renumbered to display positions first, so the selected row's key, taken next, finds
  // it again after the reorder.
  for (std::size_t i = 0; i < n; ++i) rows_[i].sortKey = static_cast<int>(i);
  const int selectedKey =
      selectedRow_ >= 0 ? rows_[static_cast<std::size_t>(selectedRow_)].sortKey : -1;

  // Each row's text in the sort column is found once, not at every
  // comparison. A column that does not exist reads as empty texts in every
  // row. Equal texts keep their display order (the sort is stable).
  std::vector<std::string_view> texts(n);
  for (std::size_t i = 0; i < n; ++i) texts[i] = CellText(static_cast<int>(i), column);
  std::vector<int> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int d = platform::CompareIgnoringCase(texts[static_cast<std::size_t>(a)],
                                                texts[static_cast<std::size_t>(b)]);
    return sortAscending_ ? d < 0 : d > 0;
  });
  std::vector<Row> sorted;
  sorted.reserve(n);
  for (const int i : order) sorted.push_back(rows_[static_cast<std::size_t>(i)]);
  rows_.swap(sorted);

  if (selectedKey >= 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<std::size_t>(i)].sortKey == selectedKey) selectedRow_ = i;
    }
  }
  ++revision_;
  return 0;
}

// Finds each key's first row by a linear scan. An absent key gives row -1, whose text reads empty.
int CSortListCtrl::CompareRows(int key1, int key2) const {
  int row1 = -1;
  int row2 = -1;
  for (int i = 0; i < RowCount(); ++i) {
    if (rows_[static_cast<std::size_t>(i)].sortKey == key1 && row1 < 0) row1 = i;
    if (rows_[static_cast<std::size_t>(i)].sortKey == key2 && row2 < 0) row2 = i;
  }
  const int d =
      platform::CompareIgnoringCase(CellText(row1, sortColumn_), CellText(row2, sortColumn_));
  return sortAscending_ ? d : -d;
}

std::string_view CSortListCtrl::Cell(const Row& row, int column) const {
  const char* at = row.cells;
  const char* end = row.cells + row.size;
  std::string_view cell;
  // Walks every cell up to `column`; a row that ends earlier yields an empty text.
  for (int c = 0; c <= column; ++c) {
    if (!NextEncodedCell(at, end, cell)) return {};
  }
  return cell;
}

std::vector<std::string_view> CSortListCtrl::Cells(const Row& row) {
  std::vector<std::string_view> cells;
  const char* at = row.cells;
  const char* end = row.cells + row.size;
  std::string_view cell;
  while (NextEncodedCell(at, end, cell)) cells.push_back(cell);
  return cells;
}

bool CSortListCtrl::SetCell(Row& row, int column, std::string_view text) {
  const auto count = static_cast<std::size_t>(column);
  // Appending to the row that ends the store: the empty cells before it (one
  // byte each) and the cell, in place.
  if (row.cells != nullptr && row.cells == tailRow_ && column >= tailCells_) {
    // If the tail row holds 2 cells and column 4 is written, the gap is 2 zero bytes, the empty
    // cells 2 and 3, followed by cell 4.
    const std::size_t gap = count - static_cast<std::size_t>(tailCells_);
    const std::size_t extra = gap + EncodedCellSize(text);
    if (row.size + extra > UINT32_MAX) return false;
    char* end = row.cells + row.size;
    // A chunk without the room falls through to the full rewrite below.
    if (store_.Extend(end, extra)) {
      std::memset(end, 0, gap);
      PutEncodedCell(end + gap, text);
      row.size += static_cast<std::uint32_t>(extra);
      tailCells_ = column + 1;
      return true;
    }
  }
  std::vector<std::string_view> cells = Cells(row);
  if (cells.size() <= count) cells.resize(count + 1);
  cells[count] = text;
  return Rewrite(row, cells);
}

void CSortListCtrl::InsertEmptyCell(Row& row, int column) {
  std::vector<std::string_view> cells = Cells(row);
  if (static_cast<int>(cells.size()) <= column)
    return;  // the cells after the last read empty anyway
  cells.insert(cells.begin() + column, std::string_view());
  Rewrite(row, cells);
}

void CSortListCtrl::EraseCell(Row& row, int column) {
  std::vector<std::string_view> cells = Cells(row);
  if (static_cast<int>(cells.size()) <= column) return;
  cells.erase(cells.begin() + column);
  Rewrite(row, cells);
}

bool CSortListCtrl::Rewrite(Row& row, std::span<const std::string_view> cells) {
  std::size_t size = 0;
  for (const std::string_view cell : cells) size += EncodedCellSize(cell);
  if (size > UINT32_MAX) return false;
  // The old bytes stay where they are until the store is compacted, so the
  // cells (and a text taken from this list) can be read while copying.
  char* at = store_.Allocate(size);
  char* out = at;
  for (const std::string_view cell : cells) out = PutEncodedCell(out, cell);
  // A new row (null cells) has nothing to discard; otherwise its old size counts as waste.
  if (row.cells != nullptr) store_.Discard(row.size);
  row.cells = at;
  row.size = static_cast<std::uint32_t>(size);
  // The rewritten row now ends the store, so SetCell can append to it in place.
  tailRow_ = at;
  tailCells_ = static_cast<int>(cells.size());
  return true;
}

void CSortListCtrl::CompactWhenWasteful() {
  if (!store_.WorthCompacting()) return;
  CellStore fresh;
  // Copies only each row's current bytes; the discarded ones stay in the old store, which the
  // move-assignment frees.
  for (Row& row : rows_) {
    char* at = fresh.Allocate(row.size);
    std::memcpy(at, row.cells, row.size);
    row.cells = at;
  }
  store_ = std::move(fresh);
  // The last row copied ends the new store; its cell count is not known
  // here, so no row is appended to in place until one is written anew.
  tailRow_ = nullptr;
  tailCells_ = 0;
}

}  // namespace vexilo
