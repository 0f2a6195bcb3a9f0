// Ending the dialog, the About box, message boxes and the wait cursor.
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>

#include "window_fixture.h"

namespace vexilo::gui::testing {
namespace {

using WindowEnding = WindowTest;

struct EndingCase {
  const char* name;
  std::function<void(ImportWindow&)> act;
  int expected;
};

// Each case opens a fresh window and sets its result to -1 first, so the expectation passes only
// if the action itself ended the dialog with that code: Exit and Enter end it as Accepted, Escape
// and close as Rejected.
TEST_F(WindowEnding, ExitEnterEscapeAndCloseEndTheDialog) {
  const EndingCase cases[] = {
      {"Exit", [](ImportWindow& w) { QTest::mouseClick(w.Button(kExitButton), Qt::LeftButton); },
       QDialog::Accepted},
      {"Enter", [](ImportWindow& w) { QTest::keyClick(&w, Qt::Key_Return); }, QDialog::Accepted},
      {"Escape", [](ImportWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, QDialog::Rejected},
      {"close", [](ImportWindow& w) { w.close(); }, QDialog::Rejected},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    ASSERT_TRUE(window->isVisible());
    // -1 is neither Accepted (1) nor Rejected (0), so a result left over from the previous case
    // cannot satisfy the check.
    window->setResult(-1);
    c.act(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->result(), c.expected);
  }
}

TEST_F(WindowEnding, TheEditBoxTakesNoTypingAndLeavesEnterToTheDialog) {
  Open();
  // The text is given with CR LF line ends, and the box shows each as one line feed: "0001 SCALE
  // ITEM\r\n" reads back as "0001 SCALE ITEM\n".
  window->SetEditText("0001 SCALE ITEM\r\n0002 OTHER\r\n");
  window->EditBox()->show();
  window->EditBox()->setFocus();
  // Typed letters, Ctrl+Return and Delete must leave both the text and the window unchanged.
  QTest::keyClicks(window->EditBox(), "typed");
  QTest::keyClick(window->EditBox(), Qt::Key_Return, Qt::ControlModifier);
  QTest::keyClick(window->EditBox(), Qt::Key_Delete);
  EXPECT_TRUE(window->isVisible());
  // One line per record, as the file holds them.
  EXPECT_EQ(window->EditBox()->toPlainText(), "0001 SCALE ITEM\n0002 OTHER\n");
  // Plain Return, unlike Ctrl+Return, passes through to the dialog and ends it as Accepted.
  QTest::keyClick(window->EditBox(), Qt::Key_Return);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->result(), QDialog::Accepted);
}

// Runs `act`, which opens a modal box; reads the box's caption and text and
// closes it with its default button.
struct ModalSeen {
  QString title;
  QString text;
};
// The zero-delay timer is queued before act() runs, so it fires inside the modal box's own event
// loop. It records the caption, then closes the box so act() can return.
ModalSeen WhileModal(const std::function<void()>& act) {
  ModalSeen seen;
  QTimer::singleShot(0, [&seen] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    seen.title = modal->windowTitle();
    // A message box is closed by its Ok button and any other modal widget by Return, which presses
    // its default button.
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      seen.text = box->text();
      box->button(QMessageBox::Ok)->click();
    } else {
      QTest::keyClick(modal, Qt::Key_Return);
    }
  });
  act();
  return seen;
}

// F1 opens the About box, titled "About Vexilo_Import", and closing it leaves the main window
// shown. The action carries the same text and F1 as its shortcut.
TEST_F(WindowEnding, AboutBoxOnF1AndInTheContextMenu) {
  Open();
  EXPECT_EQ(WhileModal([&] { QTest::keyClick(window.get(), Qt::Key_F1); }).title,
            "About Vexilo_Import");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->AboutAction()->text(), "&About Vexilo_Import...");
  EXPECT_EQ(window->AboutAction()->shortcut(), QKeySequence(Qt::Key_F1));
  // The context menu offers the same item.
  QString offered;
  // The menu blocks inside sendEvent, so this queued callback reads the first item's text and
  // closes the menu to let sendEvent return.
  QTimer::singleShot(0, [&offered] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      if (!menu->actions().isEmpty()) offered = menu->actions().first()->text();
      menu->close();
    }
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          window->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(window.get(), &event);
  EXPECT_EQ(offered, "&About Vexilo_Import...");
}

TEST_F(WindowEnding, MessageBoxCarriesTheCaptionAndTheTextAsItStands) {
  Open();
  // With the sink cleared, ShowMessage brings up a real modal box that WhileModal can read.
  window->SetMessageSink(nullptr);
  const ModalSeen seen =
      WhileModal([&] { window->ShowMessage("Could not copy [<b>x</b>]\n\rMessage 1106"); });
  EXPECT_EQ(seen.title, "Vexilo_Import");
  // Shown as it stands, with room to wrap after each path separator (a
  // zero-width space there); copied without it.
  EXPECT_EQ(QString(seen.text).remove(QChar(0x200B)).remove(QChar(0x2060)),
            "Could not copy [<b>x</b>]\n\rMessage 1106");
  // Index 21 is the "/" of "</b>": "Could not copy [<b>x<" takes indices 0 to 20. Nothing is
  // inserted before that slash, so it keeps its place, and a zero-width space follows it.
  EXPECT_EQ(seen.text.indexOf(QStringLiteral("/\u200Bb>")), 21);
}

TEST_F(WindowEnding, WaitCursorNestsAndGivesWayToAMessageBox) {
  Open();
  window->SetMessageSink(nullptr);
  // Two BeginWait calls and one EndWait leave the wait cursor up, so the calls are counted.
  window->BeginWait();
  window->BeginWait();
  window->EndWait();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // The value starts as WaitCursor, so the arrow expectation fails if the callback never runs.
  Qt::CursorShape duringBox = Qt::WaitCursor;
  QTimer::singleShot(0, [&duringBox] {
    if (QApplication::overrideCursor() != nullptr)
      duringBox = QApplication::overrideCursor()->shape();
    // Accepting the box lets ShowMessage return.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
  });
  window->ShowMessage("busy");
  EXPECT_EQ(duringBox, Qt::ArrowCursor);
  // Once the box is gone, the wait cursor comes back, because one BeginWait is still open.
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  window->EndWait();
  // The final EndWait balances the count and removes the override cursor entirely.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace vexilo::gui::testing
