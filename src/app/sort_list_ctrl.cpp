#include "app/sort_list_ctrl.h"

#include <algorithm>

#include "platform/text_case.h"

namespace vexilo {

namespace {
const std::string kEmpty;
}  // namespace

Colour ReadableTextBackground(bool backgroundIsDefault, Colour current, Colour windowColour, Colour buttonFace) {
  if (!backgroundIsDefault) return current;
  if (windowColour != buttonFace) return current;
  const unsigned brightness = (buttonFace & 0xFF) + ((buttonFace >> 8) & 0xFF) + ((buttonFace >> 16) & 0xFF);
  if (brightness > 382) return buttonFace == Rgb(255, 255, 255) ? Rgb(192, 192, 192) : Rgb(255, 255, 255);
  return buttonFace == Rgb(83, 83, 83) ? Rgb(0, 0, 0) : Rgb(83, 83, 83);
}

CSortListCtrl::CSortListCtrl(int id) : id_(id) {}

int CSortListCtrl::TextWidth(std::string_view text) const {
  if (measure_) return measure_(text);
  return static_cast<int>(text.size()) * 7;
}

int CSortListCtrl::AddColumn(const std::string& caption, int index) {
  const int at = std::clamp(index, 0, ColumnCount());
  columns_.insert(columns_.begin() + at, Column{caption, TextWidth(caption) + 15});
  for (Row& row : rows_) {
    if (static_cast<int>(row.cells.size()) > at) row.cells.insert(row.cells.begin() + at, std::string());
  }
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
  for (Row& row : rows_) {
    if (static_cast<int>(row.cells.size()) > column) row.cells.erase(row.cells.begin() + column);
  }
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
  rows_.clear();
  selectedRow_ = -1;
  ++revision_;
}

void CSortListCtrl::PutCell(int row, int column, std::string text) {
  if (column < 0 || column >= ColumnCount()) return;
  if (column == 0) {
    const int at = std::clamp(row, 0, RowCount());
    Row newRow;
    newRow.sortKey = row;
    newRow.cells.reserve(columns_.size());
    newRow.cells.push_back(std::move(text));
    if (at == RowCount()) {
      rows_.push_back(std::move(newRow));
    } else {
      rows_.insert(rows_.begin() + at, std::move(newRow));
      if (selectedRow_ >= at) ++selectedRow_;
    }
  } else {
    if (row < 0 || row >= RowCount()) return;
    auto& cells = rows_[static_cast<std::size_t>(row)].cells;
    if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<std::size_t>(column) + 1);
    cells[static_cast<std::size_t>(column)] = std::move(text);
  }
  ++revision_;
}

const std::string& CSortListCtrl::CellText(int row, int column) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return kEmpty;
  const auto& cells = rows_[static_cast<std::size_t>(row)].cells;
  if (column >= static_cast<int>(cells.size())) return kEmpty;
  return cells[static_cast<std::size_t>(column)];
}

int CSortListCtrl::SortKey(int row) const {
  if (row < 0 || row >= RowCount()) return -1;
  return rows_[static_cast<std::size_t>(row)].sortKey;
}

void CSortListCtrl::FillWidthRecord() {
  widthRecord_.fill(0);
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
  if (wanted > recorded) {
    recorded = wanted;
    SetColumnWidth(column, wanted);
  }
}

int CSortListCtrl::OnColumnClick(int column) {
  if (column == sortColumn_) sortAscending_ = !sortAscending_;
  sortColumn_ = column;
  for (int i = 0; i < RowCount(); ++i) rows_[static_cast<std::size_t>(i)].sortKey = i;

  const int selectedKey = selectedRow_ >= 0 ? rows_[static_cast<std::size_t>(selectedRow_)].sortKey : -1;
  // Equal texts keep their display order (the sort is stable).
  // A column that does not exist reads as empty texts in every row.
  const auto text = [column](const Row& row) -> const std::string& {
    return column >= 0 && column < static_cast<int>(row.cells.size()) ? row.cells[static_cast<std::size_t>(column)]
                                                                       : kEmpty;
  };
  std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
    const int d = platform::CompareIgnoringCase(text(a), text(b));
    return sortAscending_ ? d < 0 : d > 0;
  });
  if (selectedKey >= 0) {
    for (int i = 0; i < RowCount(); ++i) {
      if (rows_[static_cast<std::size_t>(i)].sortKey == selectedKey) selectedRow_ = i;
    }
  }
  ++revision_;
  return 0;
}

int CSortListCtrl::CompareRows(int key1, int key2) const {
  int row1 = -1;
  int row2 = -1;
  for (int i = 0; i < RowCount(); ++i) {
    if (rows_[static_cast<std::size_t>(i)].sortKey == key1 && row1 < 0) row1 = i;
    if (rows_[static_cast<std::size_t>(i)].sortKey == key2 && row2 < 0) row2 = i;
  }
  const int d = platform::CompareIgnoringCase(CellText(row1, sortColumn_), CellText(row2, sortColumn_));
  return sortAscending_ ? d : -d;
}

}  // namespace vexilo
