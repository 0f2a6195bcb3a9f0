// The window at other sizes: it grows with the lists while the buttons keep
// their distances to the edges, it keeps its size for the next start, and on
// a 1280x1000 screen at the scales store machines use (run again with
// QT_SCALE_FACTOR=1.5 and 2, see tests/CMakeLists.txt) it fits the screen
// and every control can be reached.
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

using WindowResize = WindowTest;

// Distances of a control to the page's right and bottom edges.
QPoint FromBottomRight(const ImportWindow& w, int id) {
  const QRect place = w.Control(id)->geometry();
  return {w.Page()->width() - place.right(), w.Page()->height() - place.bottom()};
}

TEST_F(WindowResize, ListsGrowAndButtonsKeepTheirPlacesToTheEdges) {
  Open();
  const QSize start = window->size();
  const QScreen* screen = window->screen();
  const QSize room = screen->availableGeometry().size() - start - QSize(20, 60);
  if (room.width() < 40 || room.height() < 40) GTEST_SKIP() << "no room to grow on this screen";

  const QRect detail = window->Control(kDetailListId)->geometry();
  const QRect archive = window->Control(kArchiveListId)->geometry();
  const QRect inbound = window->Control(kInboundListId)->geometry();
  const QRect fdn = window->Control(kFdnButtonId)->geometry();
  const QPoint accept = FromBottomRight(*window, kAcceptButton);
  const QPoint exit = FromBottomRight(*window, kExitButton);
  const QPoint status = FromBottomRight(*window, kStatusLine);

  window->resize(start + QSize(40, 40));
  QApplication::processEvents();
  EXPECT_EQ(window->Control(kDetailListId)->width(), detail.width() + 40);
  EXPECT_EQ(window->Control(kArchiveListId)->width() + window->Control(kInboundListId)->width(),
            archive.width() + inbound.width() + 40);
  EXPECT_EQ(window->Control(kDetailListId)->height() + window->Control(kArchiveListId)->height(),
            detail.height() + archive.height() + 40);
  EXPECT_EQ(window->Control(kInboundListId)->height(), window->Control(kArchiveListId)->height());
  EXPECT_GT(window->Control(kDetailListId)->height(), detail.height());
  // Kind buttons keep their distance to the left and bottom edges, Accept and
  // Exit to the right and bottom ones, the status line stretches along.
  EXPECT_EQ(window->Control(kFdnButtonId)->x(), fdn.x());
  EXPECT_EQ(window->Control(kFdnButtonId)->y(), fdn.y() + 40);
  EXPECT_EQ(FromBottomRight(*window, kAcceptButton), accept);
  EXPECT_EQ(FromBottomRight(*window, kExitButton), exit);
  EXPECT_EQ(FromBottomRight(*window, kStatusLine), status);
  EXPECT_FALSE(window->ScrollArea()->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(window->ScrollArea()->verticalScrollBar()->isVisible());

  // The template's size is the least the window goes down to.
  EXPECT_EQ(window->minimumSize(), window->TemplateSize());

  // The size is kept for the next start.
  window->done(QDialog::Accepted);
  ImportWindow again("localhost");
  EXPECT_EQ(again.size(), start + QSize(40, 40));
}

// On the 1280x1000 screen at this scale the window and its frame fit the
// screen's free area; what the window cannot show at once, its page scrolls
// to (at scale 1.5 nothing needs it).
TEST_F(WindowResize, TheWindowFitsTheScreenAndEveryControlCanBeReached) {
  Open();
  QApplication::processEvents();
  QApplication::processEvents();
  const QRect free = window->screen()->availableGeometry();
  EXPECT_LE(window->frameGeometry().width(), free.width());
  EXPECT_LE(window->frameGeometry().height(), free.height());
  QScrollArea* scroll = window->ScrollArea();
  const bool fitsAtOnce = window->TemplateSize().width() <= free.width() &&
                          window->SmallestPage().height() + 60 <= free.height();
  for (const int id : {kDetailListId, kArchiveListId, kInboundListId, kFdnButtonId, kPrsButtonId,
                       kExeButtonId, kGivButtonId, kFdsButtonId, kExpButtonId, kPlmButtonId,
                       kAcceptButton, kExitButton, kProgressBar, kStatusLine}) {
    SCOPED_TRACE(id);
    QWidget* control = window->Control(id);
    const QRect before(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    if (fitsAtOnce) {
      EXPECT_TRUE(scroll->viewport()->rect().contains(before));
    }
    scroll->ensureWidgetVisible(control, 0, 0);
    const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
    // A control wider than the window (the lists and the status line at
    // scale 2) is scrolled to from side to side.
    const QRect visible = scroll->viewport()->rect();
    EXPECT_GE(shown.top(), visible.top());
    EXPECT_LE(shown.bottom(), visible.bottom());
    if (shown.width() <= visible.width()) {
      EXPECT_GE(shown.left(), visible.left());
      EXPECT_LE(shown.right(), visible.right());
    } else {
      EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 0);
    }
  }
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  if (factor == "1.5") {
    EXPECT_TRUE(fitsAtOnce);
  }
}

}  // namespace
}  // namespace vexilo::gui::testing
