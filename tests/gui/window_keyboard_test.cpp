// The window by keyboard alone: Tab between controls (the lists do not keep
// it), Enter on the focused control, the mnemonics of the kind buttons and
// Accept, and the highlight that never silently stands for the loaded file.
#include <QFont>
#include <QLabel>
#include <QSet>

#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

constexpr const char* kFdnFile =
    "PLU,ShortDescr,Long Description,Price\n"
    "1234,COLA 12OZ,Cola 12 oz can,1.25,\n"
    "5678,FRIES,Fries regular,1.99,\n";

class WindowKeyboard : public WindowTest {
 protected:
  // Two waiting and two archived FDN files, the first waiting one loaded:
  // every list has rows.
  void OpenWithFilledLists() {
    root.Write("C/Store/Inbound/FDN_Maintenance.002", kFdnFile);
    root.Write("C/Store/Inbound/FDN_Maintenance.003", kFdnFile);
    root.Write("C/Store/PLUmnt/FDN_Maintenance.000", kFdnFile);
    root.Write("C/Store/PLUmnt/FDN_Maintenance.001", kFdnFile);
    Open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ClickButton(kFdnButtonId);
    ClickRow(kInboundListId, 0);
    ASSERT_EQ(Shown(kDetailListId, 1).size(), 2u);
    ASSERT_EQ(ShownNames(kArchiveListId).size(), 2u);
  }

  void Focus(int id) {
    window->Control(id)->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(FocusedControl(), id);
  }

  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target =
        QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, key, modifiers);
  }

  std::string LoadedName() { return window->controller().LoadedFileName(); }
  bool Bold(int listId, int row) {
    return window->ListView(listId)
        ->model()
        ->index(row, 0)
        .data(Qt::FontRole)
        .value<QFont>()
        .bold();
  }
};

struct TabCase {
  int start;
  int presses;  // negative: Shift+Tab
  int expected;
};

TEST_F(WindowKeyboard, TabAndShiftTabMoveBetweenControlsAndLeaveFilledListsAtOnce) {
  OpenWithFilledLists();
  // Template order: detail list, Exit, Accept, archive list, Inbound list.
  const TabCase cases[] = {
      {kDetailListId, 1, kExitButton},
      {kDetailListId, 2, kAcceptButton},
      {kDetailListId, 3, kArchiveListId},
      {kDetailListId, 4, kInboundListId},
      {kDetailListId, 5, kDetailListId},
      {kArchiveListId, 1, kInboundListId},
      {kInboundListId, 1, kDetailListId},
      {kArchiveListId, -1, kAcceptButton},
      {kDetailListId, -1, kInboundListId},
      {kInboundListId, -2, kAcceptButton},
      // A kind button takes the focus only by a click; Tab goes on from it.
      {kGivButtonId, 1, kDetailListId},
  };
  const std::string loaded = LoadedName();
  for (const TabCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.start << " x " << c.presses);
    Focus(c.start);
    for (int i = 0; i < std::abs(c.presses); ++i)
      Press(c.presses > 0 ? Qt::Key_Tab : Qt::Key_Backtab);
    EXPECT_EQ(FocusedControl(), c.expected);
    // Tab moved the focus only: the same file is loaded.
    EXPECT_EQ(LoadedName(), loaded);
    EXPECT_TRUE(window->isVisible());
  }
}

struct EnterCase {
  const char* name;
  int focus;
  std::function<void(ImportWindow&, const vexilo::testing::TempRoot&)> check;
};

TEST_F(WindowKeyboard, EnterPressesTheFocusedButtonLoadsInAFileListAndEndsTheDialogElsewhere) {
  const auto ends = [](ImportWindow& w, const vexilo::testing::TempRoot&) {
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
  };
  const EnterCase cases[] = {
      {"Exit ends the dialog", kExitButton, ends},
      {"the detail list leaves Enter to the dialog", kDetailListId, ends},
      {"Accept applies the loaded file", kAcceptButton,
       [](ImportWindow& w, const vexilo::testing::TempRoot& store) {
         ASSERT_TRUE(w.isVisible());
         // The older .002 waits: the operator was asked, and said Yes.
         // No host listens: the file stays, and the status line says why.
         EXPECT_TRUE(store.Exists("C/Store/Inbound/FDN_Maintenance.003"));
         EXPECT_EQ(w.controller().LastAcceptResult(),
                   "FDN_Maintenance.003 stays waiting: the host link is absent");
       }},
      {"the Inbound list loads its highlighted row", kInboundListId,
       [](ImportWindow& w, const vexilo::testing::TempRoot&) {
         ASSERT_TRUE(w.isVisible());
         EXPECT_EQ(w.controller().LoadedFileName(), "FDN_Maintenance.002");
       }},
      {"the archive list loads its highlighted row", kArchiveListId,
       [](ImportWindow& w, const vexilo::testing::TempRoot&) {
         ASSERT_TRUE(w.isVisible());
         EXPECT_EQ(w.controller().LoadedFileName(), "FDN_Maintenance.000");
         EXPECT_EQ(w.controller().Loaded().marker, SourceMarker::Archive);
       }},
      {"a kind button that has the focus is pressed again", kGivButtonId,
       [](ImportWindow& w, const vexilo::testing::TempRoot&) {
         ASSERT_TRUE(w.isVisible());
         EXPECT_TRUE(w.controller().run().state.IsCurrent(MaintenanceKind::GIV));
         EXPECT_TRUE(w.Button(kGivButtonId)->isChecked());
       }},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    OpenWithFilledLists();
    window->setResult(-1);
    if (c.focus == kGivButtonId) {
      ClickButton(kGivButtonId);  // a kind button takes the focus by a click
    } else {
      Focus(c.focus);
    }
    if (c.focus == kInboundListId || c.focus == kArchiveListId) {
      // The highlight moves to the second row by the keyboard; Enter loads it.
      SortListView* view = window->ListView(c.focus);
      view->setCurrentIndex(view->model()->index(0, 0));
      Press(Qt::Key_Down);
      ASSERT_EQ(view->currentIndex().row(), 1);
    }
    answers = {true};
    Press(Qt::Key_Return);
    c.check(*window, root);
  }
}

TEST_F(WindowKeyboard, MnemonicsPressTheKindButtonsAndAccept) {
  OpenWithFilledLists();
  const std::pair<Qt::Key, int> keys[] = {
      {Qt::Key_P, kFdnButtonId}, {Qt::Key_S, kPrsButtonId},  {Qt::Key_E, kExeButtonId},
      {Qt::Key_G, kGivButtonId}, {Qt::Key_F, kFdsButtonId},  {Qt::Key_R, kExpButtonId},
      {Qt::Key_L, kPlmButtonId}, {Qt::Key_A, kAcceptButton},
  };
  QSet<QKeySequence> seen;
  for (const auto& [key, id] : keys) {
    SCOPED_TRACE(id);
    const QKeySequence shortcut(static_cast<int>(Qt::AltModifier) | static_cast<int>(key));
    EXPECT_EQ(window->Button(id)->shortcut(), shortcut);
    EXPECT_FALSE(seen.contains(shortcut));
    seen.insert(shortcut);
  }
  // Alt+G makes GIV current, Alt+P then FDN; the pressed button follows.
  const RunState& state = window->controller().run().state;
  QTest::keyClick(window.get(), Qt::Key_G, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return state.IsCurrent(MaintenanceKind::GIV); }));
  EXPECT_TRUE(window->Button(kGivButtonId)->isChecked());
  QTest::keyClick(window.get(), Qt::Key_P, Qt::AltModifier);
  EXPECT_TRUE(WaitUntil([&] { return state.IsCurrent(MaintenanceKind::FDN); }));
  EXPECT_FALSE(window->Button(kGivButtonId)->isChecked());
  EXPECT_TRUE(window->Button(kFdnButtonId)->isChecked());
}

TEST_F(WindowKeyboard, TheLoadedRowIsMarkedWhereverTheHighlightGoes) {
  OpenWithFilledLists();
  SortListView* inbound = window->ListView(kInboundListId);
  ASSERT_EQ(LoadedName(), "FDN_Maintenance.003");
  EXPECT_TRUE(Bold(kInboundListId, 0));
  EXPECT_FALSE(Bold(kInboundListId, 1));
  EXPECT_NE(window->StatusLine()->text().indexOf("Loaded: FDN_Maintenance.003"), -1);

  // The arrow key moves the highlight; the loaded file stays what it was.
  Focus(kInboundListId);
  Press(Qt::Key_Down);
  EXPECT_EQ(inbound->selectionModel()->selectedRows().value(0).row(), 1);
  EXPECT_EQ(LoadedName(), "FDN_Maintenance.003");
  EXPECT_TRUE(Bold(kInboundListId, 0));

  // A right click and a Ctrl-click do not take the highlight away from a
  // row without loading.
  ClickRow(kInboundListId, 0);
  const QPoint second = inbound->visualRect(inbound->model()->index(1, 0)).center();
  QTest::mouseClick(inbound->viewport(), Qt::RightButton, Qt::NoModifier, second);
  EXPECT_EQ(inbound->selectionModel()->selectedRows().value(0).row(), 0);
  const QPoint first = inbound->visualRect(inbound->model()->index(0, 0)).center();
  QTest::mouseClick(inbound->viewport(), Qt::LeftButton, Qt::ControlModifier, first);
  EXPECT_EQ(inbound->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(LoadedName(), "FDN_Maintenance.003");
  // The archive list marks nothing: the loaded file came from Inbound.
  EXPECT_FALSE(Bold(kArchiveListId, 0));
}

}  // namespace
}  // namespace vexilo::gui::testing
