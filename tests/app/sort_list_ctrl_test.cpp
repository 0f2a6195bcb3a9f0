#include "app/sort_list_ctrl.h"

#include <gtest/gtest.h>

namespace vexilo {
namespace {

class RowModel : public ::testing::Test {
 protected:
  void SetUp() override {
    list.AddColumn("FileName       ", 0);
    list.AddColumn("Size  ", 1);
  }
  void Add(const std::string& name, const std::string& size) {
    const int row = list.RowCount();
    list.PutCell(row, 0, name);
    list.PutCell(row, 1, size);
  }
  std::vector<std::string> Column(int c) const {
    std::vector<std::string> out;
    for (int r = 0; r < list.RowCount(); ++r) out.emplace_back(list.CellText(r, c));
    return out;
  }
  CSortListCtrl list{1003};
};

TEST_F(RowModel, SameHeaderTwiceFlipsDirectionOtherHeaderKeepsIt) {
  Add("b", "1200");
  Add("C", "900");
  Add("a", "30");
  list.OnColumnClick(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"a", "b", "C"}));
  list.OnColumnClick(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"C", "b", "a"}));
  // Another column keeps the current (descending) direction; sizes sort as text.
  list.OnColumnClick(1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"900", "30", "1200"}));
  EXPECT_FALSE(list.SortAscending());
  // Sort keys are renumbered in display order before each sort.
  list.OnColumnClick(1);
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1200", "30", "900"}));
}

TEST_F(RowModel, ClickOutsideTheColumnsKeepsTheRowOrder) {
  Add("b", "1");
  Add("a", "2");
  for (int column : {-1, 5}) {
    EXPECT_EQ(list.OnColumnClick(column), 0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"b", "a"})) << column;
  }
}

TEST_F(RowModel, TextsDifferingOnlyInCaseCompareEqual) {
  Add("abc", "1");
  Add("ABC", "2");
  list.OnColumnClick(0);
  EXPECT_EQ(list.CompareRows(list.SortKey(0), list.SortKey(1)), 0);
}

TEST_F(RowModel, PutCellColumnZeroInsertsOtherColumnsSetOrIgnore) {
  Add("first", "1");
  Add("second", "2");
  list.PutCell(0, 0, "top");
  EXPECT_EQ(Column(0), (std::vector<std::string>{"top", "first", "second"}));
  EXPECT_EQ(list.CellText(0, 1), "");
  EXPECT_EQ(list.CellText(1, 1), "1");
  list.PutCell(7, 1, "ignored");  // no such row
  EXPECT_EQ(list.RowCount(), 3);
  list.PutCell(99, 0, "appended");
  EXPECT_EQ(list.CellText(3, 0), "appended");
}

TEST_F(RowModel, MissingCellsReadEmptyAndLongTextsWhole) {
  Add("x", "1");
  EXPECT_EQ(list.CellText(5, 0), "");
  EXPECT_EQ(list.CellText(0, 40), "");
  EXPECT_EQ(list.CellText(-1, 0), "");
  const std::string longText(600, 'q');
  list.PutCell(0, 1, longText);
  EXPECT_EQ(list.CellText(0, 1), longText);
}

TEST_F(RowModel, DeletingAllColumnsAndRows) {
  Add("x", "1");
  list.DeleteAllColumns();
  EXPECT_EQ(list.ColumnCount(), 0);
  list.DeleteAllRows();
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.SelectedRow(), -1);
}

TEST_F(RowModel, WideningRuleOnlyGrows) {
  // 7 pixels a character without a window: caption width + 15.
  EXPECT_EQ(list.ColumnWidth(0), 15 * 7 + 15);
  list.FillWidthRecord();
  EXPECT_EQ(list.RecordedWidth(0), 120);
  list.Widen(0, "short", 20);  // 35 + 20 < 120: unchanged
  EXPECT_EQ(list.ColumnWidth(0), 120);
  list.Widen(0, std::string(20, 'w'), 20);  // 140 + 20
  EXPECT_EQ(list.ColumnWidth(0), 160);
  EXPECT_EQ(list.RecordedWidth(0), 160);
  list.Widen(0, "x", 10);
  EXPECT_EQ(list.ColumnWidth(0), 160);
}

TEST_F(RowModel, PutRowIsPutCellOfEveryColumnInOneStep) {
  Add("first", "1");
  const std::string_view cells[] = {"top", "9", "beyond the last column"};
  list.PutRow(0, cells);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"top", "first"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"9", "1"}));
  EXPECT_EQ(list.CellText(0, 2), "");
  EXPECT_EQ(list.SortKey(0), 0);
  list.PutRow(50, {});  // no cells: an empty row at the end
  EXPECT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.CellText(2, 0), "");
}

// The cells of all rows share one store: texts of every length, cells
// written out of order or over again, rows inserted above others, columns
// added and deleted, and a text read from the list written back into it must
// all read back as written, also once the store has been compacted.
TEST(CompactRowModel, CellsReadBackAsWrittenThroughRewritesAndCompaction) {
  CSortListCtrl list;
  for (int c = 0; c < 4; ++c) list.AddColumn("C" + std::to_string(c), c);
  std::vector<std::vector<std::string>> expected;  // the rows as they should read
  const auto text = [](int row, int column, int round) {
    // Lengths across the one-, two- and three-byte length prefixes.
    const std::size_t lengths[] = {0, 1, 127, 128, 300, 16383, 16384, 20000};
    const std::size_t length = lengths[static_cast<std::size_t>(row + column + round) % 8];
    return std::string(length, static_cast<char>('a' + (row * 7 + column + round) % 26));
  };
  for (int row = 0; row < 40; ++row) {
    // Cell 3 first, then 1: cell 2 stays empty until a later round.
    list.PutCell(row, 0, text(row, 0, 0));
    list.PutCell(row, 3, text(row, 3, 0));
    list.PutCell(row, 1, text(row, 1, 0));
    expected.push_back({text(row, 0, 0), text(row, 1, 0), "", text(row, 3, 0)});
  }
  // Rewrites leave waste behind: enough rounds for the store to be compacted.
  for (int round = 1; round <= 12; ++round) {
    for (int row = 0; row < 40; row += 3) {
      const int column = 1 + round % 3;
      list.PutCell(row, column, text(row, column, round));
      expected[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
          text(row, column, round);
    }
  }
  // A cell copied from another row of the same list, and onto itself.
  list.PutCell(5, 2, list.CellText(6, 3));
  expected[5][2] = expected[6][3];
  list.PutCell(7, 1, list.CellText(7, 1));
  // A row inserted on top, then a column inserted and one deleted.
  list.PutCell(0, 0, "new top");
  expected.insert(expected.begin(), {"new top", "", "", ""});
  list.AddColumn("X", 1);
  for (auto& row : expected) row.insert(row.begin() + 1, "");
  list.DeleteColumn(3);
  for (auto& row : expected) row.erase(row.begin() + 3);

  ASSERT_EQ(list.RowCount(), static_cast<int>(expected.size()));
  for (int row = 0; row < list.RowCount(); ++row) {
    for (int column = 0; column < list.ColumnCount(); ++column) {
      ASSERT_EQ(list.CellText(row, column),
                expected[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)])
          << "row " << row << " column " << column;
    }
  }
}

TEST(ReadableBackground, FollowsTheButtonFaceBrightness) {
  struct Case {
    Colour face;
    Colour expected;
  };
  const Case cases[] = {{Rgb(255, 255, 255), Rgb(192, 192, 192)},
                        {Rgb(128, 128, 128), Rgb(255, 255, 255)},
                        {Rgb(127, 127, 127), Rgb(83, 83, 83)},
                        {Rgb(83, 83, 83), Rgb(0, 0, 0)}};
  for (const Case& c : cases) {
    EXPECT_EQ(ReadableTextBackground(true, Rgb(1, 2, 3), c.face, c.face), c.expected)
        << std::hex << c.face;
  }
  // Only when the window colour equals the button face, and only for a default background.
  EXPECT_EQ(ReadableTextBackground(true, Rgb(1, 2, 3), Rgb(255, 255, 255), Rgb(128, 128, 128)),
            Rgb(1, 2, 3));
  EXPECT_EQ(ReadableTextBackground(false, Rgb(1, 2, 3), Rgb(83, 83, 83), Rgb(83, 83, 83)),
            Rgb(1, 2, 3));
}

}  // namespace
}  // namespace vexilo
