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
    EXPECT_EQ(ReadableTextBackground(true, Rgb(1, 2, 3), c.face, c.face), c.expected) << std::hex << c.face;
  }
  // Only when the window colour equals the button face, and only for a default background.
  EXPECT_EQ(ReadableTextBackground(true, Rgb(1, 2, 3), Rgb(255, 255, 255), Rgb(128, 128, 128)), Rgb(1, 2, 3));
  EXPECT_EQ(ReadableTextBackground(false, Rgb(1, 2, 3), Rgb(83, 83, 83), Rgb(83, 83, 83)), Rgb(1, 2, 3));
}

}  // namespace
}  // namespace vexilo
