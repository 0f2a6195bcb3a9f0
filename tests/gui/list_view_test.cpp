// The list views over the row models: header-click sorting, stripes by
// position, the readable text background, column widths and the texts and
// widths of single-byte characters.
#include <QFontMetrics>
#include <QHeaderView>
#include <QPalette>

#include "gui/gui_text.h"
#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

// Reads column 0's background through the view's model, so it gives the colour the view paints at
// that position, whichever record sits there.
QColor Background(SortListView& view, int row) {
  return view.model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
}

// A file list of three rows as the listings leave it.
struct FileList : ::testing::Test {
  // The three rows differ in order by name, by date and by size, so each column's sort gives its
  // own order; the alternate colours are set before any row is put in.
  FileList() : list(kInboundListId), view(list) {
    list.SetAltTextColour(Rgb(0, 0, 0));
    list.SetAltBackColour(Rgb(255, 255, 180));
    for (const char* caption : {"FileName", "DateModified", "Size"})
      list.AddColumn(caption, list.ColumnCount());
    const char* rows[][3] = {{"b.001", "2024/01/02", "900"},
                             {"A.002", "2024/01/01", "1200"},
                             {"c.003", "2024/01/03", "35"}};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) list.PutCell(r, c, rows[r][c]);
    }
    // The view shows nothing of the row model until Refresh copies it in.
    view.Refresh();
  }

  // Reads through the view's model, so after a sort the strings come in the order shown, not the
  // order the rows were put in.
  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    for (int r = 0; r < view.model()->rowCount(); ++r) {
      out.push_back(view.model()->index(r, column).data().toString().toStdString());
    }
    return out;
  }

  // A click in the middle of a section, away from the resize grips.
  void ClickHeader(int column) {
    QHeaderView* header = view.horizontalHeader();
    // The section's left edge in the viewport plus half its width: for a section from 0 to 100 the
    // click lands at x 50, far from both grips.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(x, header->height() / 2));
  }

  CSortListCtrl list;
  SortListView view;
};

TEST_F(FileList, HeaderClicksSortAndFlipOnTheSameColumn) {
  view.resize(400, 200);
  view.show();
  ClickHeader(0);
  EXPECT_EQ(Column(0),
            (std::vector<std::string>{"A.002", "b.001", "c.003"}));  // letter case does not count
  // A second click on the same column turns ascending into descending.
  ClickHeader(0);
  EXPECT_EQ(Column(0), (std::vector<std::string>{"c.003", "b.001", "A.002"}));
  // Another column keeps the direction; sizes sort as text.
  ClickHeader(2);
  // Still descending, and compared as text by first character: '9' > '3' > '1' gives 900, 35,
  // 1200, not the numeric order.
  EXPECT_EQ(Column(2), (std::vector<std::string>{"900", "35", "1200"}));
}

TEST_F(FileList, TheSortIndicatorStandsOnTheSortedColumnUntilTheRowsChange) {
  view.resize(400, 200);
  view.show();
  QHeaderView* header = view.horizontalHeader();
  EXPECT_FALSE(header->isSortIndicatorShown());
  ClickHeader(1);
  EXPECT_TRUE(header->isSortIndicatorShown());
  EXPECT_EQ(header->sortIndicatorSection(), 1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
  ClickHeader(1);
  EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  // A column dragged wider keeps the rows in their order.
  header->resizeSection(0, header->sectionSize(0) + 30);
  view.Refresh();
  EXPECT_TRUE(header->isSortIndicatorShown());
  // Rows listed afresh are in the listing's order, not the sorted one.
  list.PutCell(0, 0, "d.004");
  view.Refresh();
  EXPECT_FALSE(header->isSortIndicatorShown());
}

TEST_F(FileList, StripesStayInPlaceWhenRowsMove) {
  const QColor yellow(255, 255, 180);
  // Row 1 takes the alternate background, rows 0 and 2 do not.
  EXPECT_EQ(Background(view, 1), yellow);
  EXPECT_NE(Background(view, 0), yellow);
  EXPECT_NE(Background(view, 2), yellow);
  const std::string second = Column(0)[1];
  // Sorts the row model directly, without the header.
  list.OnColumnClick(0);
  view.Refresh();
  // Proves another record now sits in row 1, so the stripe checks below test position, not record.
  ASSERT_NE(Column(0)[1], second);
  EXPECT_EQ(Background(view, 1), yellow);
  EXPECT_NE(Background(view, 2), yellow);
  EXPECT_EQ(view.model()->index(1, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 0));
}

TEST_F(FileList, ColumnWidthsFollowTheRowModel) {
  // Widening for a text plus 20 makes column 0 differ from its start width, so the check below
  // compares more than defaults.
  list.Widen(0, "a rather long maintenance file name.001", 20);
  view.Refresh();
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(view.horizontalHeader()->sectionSize(c), list.ColumnWidth(c)) << c;
  // A column the operator drags to another width is that width in the row model too.
  view.horizontalHeader()->resizeSection(1, 123);
  EXPECT_EQ(list.ColumnWidth(1), 123);
  view.Refresh();
  EXPECT_EQ(view.horizontalHeader()->sectionSize(1), 123);
}

TEST_F(FileList, TheSelectedRowFollowsItsRecordThroughASort) {
  // An ascending name sort moves b.001 from row 0 to row 1; the selection must move with it.
  list.SetSelectedRow(0);  // b.001
  list.OnColumnClick(0);
  view.Refresh();
  const QModelIndexList selected = view.selectionModel()->selectedRows();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_EQ(selected[0].data().toString(), "b.001");
}

struct BackgroundCase {
  QColor window, button;
  std::optional<Colour> expected;
};

TEST(ReadableBackground, FromThePalettesWindowAndButtonColours) {
  const BackgroundCase cases[] = {
      {QColor(255, 255, 255), QColor(255, 255, 255), Rgb(192, 192, 192)},
      {QColor(128, 128, 128), QColor(128, 128, 128), Rgb(255, 255, 255)},
      {QColor(127, 127, 127), QColor(127, 127, 127), Rgb(83, 83, 83)},
      {QColor(83, 83, 83), QColor(83, 83, 83), Rgb(0, 0, 0)},
      {QColor(255, 255, 255), QColor(240, 240, 240), std::nullopt},
  };
  for (const BackgroundCase& c : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    palette.setColor(QPalette::Button, c.button);
    EXPECT_EQ(ReadableBackgroundFor(palette), c.expected) << c.button.name().toStdString();
  }
}

// The parent's all-white palette is what the list reads when the view is built over it.
TEST(ReadableBackground, EvenRowsTakeItWhenTheListIsSetUp) {
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Window, Qt::white);
  palette.setColor(QPalette::Button, Qt::white);
  parent.setPalette(palette);
  CSortListCtrl list(kDetailListId);
  list.AddColumn("PLU #", 0);
  list.PutCell(0, 0, "1234");
  list.PutCell(1, 0, "5678");
  SortListView view(list, &parent);
  view.Refresh();
  EXPECT_EQ(Background(view, 0), QColor(192, 192, 192));
  EXPECT_EQ(Background(view, 1),
            QColor(255, 255, 255));  // the alternate colour, white until a column set
}

// Each byte maps to one character, 0x80 to the euro sign and 0x93/0x94 to curly quotes; 0x81 and
// 0x8D keep their own code points.
TEST(SingleByteText, ShownAsTheWesternCodePageDrawsIt) {
  const struct {
    const char* bytes;
    const char16_t* shown;
  } cases[] = {
      {"caf\xE9", u"caf\u00E9"},
      {"\x80 5", u"\u20AC 5"},
      {"\x93quoted\x94", u"\u201Cquoted\u201D"},
      {"\x81\x8D", u"\u0081\u008D"},
      {"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ToQString(c.bytes), QString::fromUtf16(c.shown)) << c.bytes;
}

using WindowTextWidth = WindowTest;

TEST_F(WindowTextWidth, MeasuredInTheListsFont) {
  Open();
  const QFontMetrics metrics(window->ListView(kDetailListId)->font());
  EXPECT_EQ(window->TextWidth(""), 0);
  // Within one pixel, to allow for rounding of the advance.
  EXPECT_NEAR(window->TextWidth("\xE9"), metrics.horizontalAdvance(QChar(0xE9)), 1);
  EXPECT_GT(window->TextWidth("WWWW"), window->TextWidth("iiii"));
  EXPECT_NEAR(window->TextWidth("FDN_Maintenance.001"),
              metrics.horizontalAdvance("FDN_Maintenance.001"), 1);
  // The file lists' columns grew to hold their texts.
  root.Write("C/Store/Inbound/FDN_Maintenance.001", "x");
  // Open builds a new window, so the Inbound list is read again with the new file.
  Open();
  // The column holds the text's advance plus 20, with one pixel allowed for rounding.
  EXPECT_GE(window->ListView(kInboundListId)->horizontalHeader()->sectionSize(0),
            metrics.horizontalAdvance("FDN_Maintenance.001") + 20 - 1);
}

}  // namespace
}  // namespace vexilo::gui::testing
