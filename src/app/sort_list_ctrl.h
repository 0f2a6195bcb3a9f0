// The row model of one list: columns with captions, rows of text cells with a
// sort key each, the header-click sort, the alternate-row colours and the
// column width record with its widening rule. Toolkit-free: a window adapts
// it for the screen and supplies the text-measuring function. The cells of
// all rows share one compact store (row_cells.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/row_cells.h"

namespace vexilo {

using Colour = std::uint32_t;  // COLORREF: red in the low byte, then green, then blue
constexpr Colour Rgb(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16);
}

inline constexpr std::uint32_t kExStyleGridLines = 0x1;
inline constexpr std::uint32_t kExStyleFullRowSelect = 0x20;
inline constexpr int kColumnWidthRecordSize = 50;

class CSortListCtrl {
 public:
  using TextMeasure = std::function<int(std::string_view)>;

  // `id` is the dialog control id (1000, 1003, 1004).
  explicit CSortListCtrl(int id = 0);

  int Id() const { return id_; }

  // The view supplies the pixel width of a text in the list's font. Without
  // one, a text is 7 pixels per character.
  void SetTextMeasure(TextMeasure measure) { measure_ = std::move(measure); }
  int TextWidth(std::string_view text) const;

  // Columns.
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // Inserts a column at `index` (clamped to the end); its width is the
  // caption's pixel width plus 15. Returns the index used.
  int AddColumn(const std::string& caption, int index);
  const std::string& ColumnCaption(int column) const;
  bool DeleteColumn(int column);
  void DeleteAllColumns();            // deletes column 0 until that fails
  int ColumnWidth(int column) const;  // 0 for a missing column
  void SetColumnWidth(int column, int pixels);

  // Rows.
  int RowCount() const { return static_cast<int>(rows_.size()); }
  void DeleteAllRows();
  // Column 0 inserts a row at `row` (appended when beyond the last) with sort
  // key = row; another column sets the cell of an existing row and does
  // nothing when the row does not exist. `text` may be a cell of this list.
  void PutCell(int row, int column, std::string_view text);
  // Inserts a row at `row` holding `cells` from column 0 on, as PutCell of
  // column 0 and then of each further column would, in one step. Cells
  // beyond the last column are left out; no cells at all give a row with an
  // empty column 0.
  void PutRow(int row, std::span<const std::string_view> cells);
  // The cell text; empty when the row or the column does not exist. The view
  // stays valid until the list is next changed.
  std::string_view CellText(int row, int column) const;
  int SortKey(int row) const;

  // Selection: the first selected row from the top, -1 when none.
  int SelectedRow() const { return selectedRow_; }
  void SetSelectedRow(int row) { selectedRow_ = (row >= 0 && row < RowCount()) ? row : -1; }

  // The column width record: filled by a column set from the actual widths,
  // then only raised by the widening rule.
  void FillWidthRecord();
  int RecordedWidth(int column) const;
  // Widening rule: if the text's width plus `margin` exceeds the recorded
  // width of `column`, record width + margin and resize the column to it.
  void Widen(int column, std::string_view text, int margin);

  // Header click: flips the direction on the same column, renumbers the sort
  // keys and sorts the rows with CompareRows. Returns 0 (handled).
  int OnColumnClick(int column);
  bool SortAscending() const { return sortAscending_; }
  // Compares the sort-column texts of the rows with sort keys key1 and key2
  // without regard to case; negated when the direction is descending.
  int CompareRows(int key1, int key2) const;

  // Appearance kept for the window.
  void SetAltTextColour(Colour c) { altText_ = c; }
  void SetAltBackColour(Colour c) { altBack_ = c; }
  Colour AltTextColour() const { return altText_; }
  Colour AltBackColour() const { return altBack_; }
  void SetExtendedStyle(std::uint32_t bits) { exStyle_ |= bits; }
  std::uint32_t ExtendedStyle() const { return exStyle_; }

  // Bumped by every change, so a window knows when to refresh.
  std::uint64_t Revision() const { return revision_; }

 private:
  struct Column {
    std::string caption;
    int width = 0;
  };
  // A row's cells (encoded, in the store) and its sort key.
  struct Row {
    char* cells = nullptr;
    std::uint32_t size = 0;
    int sortKey = 0;
  };

  // Writes `text` as cell `column` of `row`: appended in place when the row
  // is the last in the store and the cell comes after its others, else the
  // row is written anew at the end of the store. False when the row would
  // outgrow what a row can hold (nothing changes then).
  bool SetCell(Row& row, int column, std::string_view text);
  // The row with a cell inserted (empty) or erased at `column`.
  void InsertEmptyCell(Row& row, int column);
  void EraseCell(Row& row, int column);
  // Puts `cells` as the row's new bytes at the end of the store.
  bool Rewrite(Row& row, std::span<const std::string_view> cells);
  // Inserts `newRow` at `row` (clamped), keeping the selection on its row.
  void InsertRow(int row, const Row& newRow);
  std::string_view Cell(const Row& row, int column) const;
  static std::vector<std::string_view> Cells(const Row& row);
  // Copies the rows into a fresh store once the waste outgrows them.
  void CompactWhenWasteful();

  int id_;
  TextMeasure measure_;
  std::vector<Column> columns_;
  std::vector<Row> rows_;
  CellStore store_;
  // The row that ends the store, and its cell count: a reader fills a new
  // row cell after cell, each appended in place.
  const char* tailRow_ = nullptr;
  int tailCells_ = 0;
  std::array<int, kColumnWidthRecordSize> widthRecord_{};
  int selectedRow_ = -1;
  int sortColumn_ = -1;
  bool sortAscending_ = true;  // the first sort of a list runs A to Z
  Colour altText_ = Rgb(0, 0, 0);
  Colour altBack_ = Rgb(255, 255, 255);
  std::uint32_t exStyle_ = 0;
  std::uint64_t revision_ = 0;
};

// Readable text background: the colour a list's text background takes, given
// the current text background (or nullopt for none/default), the system's
// window colour and the button-face colour. Returns the colour to set, or the
// current one when no change applies.
Colour ReadableTextBackground(bool backgroundIsDefault, Colour current, Colour windowColour,
                              Colour buttonFace);

}  // namespace vexilo
