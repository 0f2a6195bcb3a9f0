// How the window's input reaches the controller: the buttons and file-list
// clicks wired to its handlers, run one at a time, with the window's input
// dropped while one works and the window kept painted (and the wait cursor
// shown) during long work; what a handler changed is shown once it returns.
// Enter is the dialog's OK wherever no control takes it.
#include "gui/import_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QWindow>
#include <exception>

#include "gui/btn_enh.h"
#include "gui/gui_text.h"
#include "gui/sort_list_view.h"
#include "platform/keep_alive.h"

namespace vexilo::gui {
namespace {

// Installed on the application while a handler runs: input meant for the
// window (mouse, keys, wheel, the close box) is dropped, so that nothing made
// during the work runs afterwards or inside it. Other windows (a message box
// the work shows) get their input. Counts the paints the window gets.
class InputBlocker : public QObject {
 public:
  // `offerStop` runs for Escape, a click on `exitButton` and the close box.
  InputBlocker(QWidget* window, int& paints, QWidget* exitButton, std::function<void()> offerStop)
      : window_(window),
        paints_(paints),
        exitButton_(exitButton),
        offerStop_(std::move(offerStop)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
  InputBlocker(const InputBlocker&) = delete;
  InputBlocker& operator=(const InputBlocker&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!Mine(watched)) return false;
    switch (event->type()) {
      case QEvent::Paint:
        ++paints_;
        return false;
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) offerStop_();
        return true;
      case QEvent::MouseButtonRelease:
        if (watched == exitButton_) offerStop_();
        return true;
      case QEvent::Close:
        // The close box asks the window to close: during work that is a
        // wish to stop it.
        // The window system's close reaches the window's handle first.
        if (watched == window_ || watched == window_->windowHandle()) offerStop_();
        event->ignore();  // the window stays open
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::TabletMove:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }

 private:
  bool Mine(QObject* watched) const {
    if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() == window_;
    if (auto* window = qobject_cast<QWindow*>(watched)) return window == window_->windowHandle();
    return false;
  }

  QWidget* window_;
  int& paints_;
  QWidget* exitButton_;
  std::function<void()> offerStop_;
};

}  // namespace

void ImportWindow::WireControls() {
  for (const KindInfo& info : Kinds()) {
    CBtnEnh* button = Button(info.buttonId);
    if (button == nullptr) continue;
    const MaintenanceKind kind = info.kind;
    connect(button, &QPushButton::clicked, this,
            [this, kind] { Dispatch([this, kind] { dialog_.SelectKind(kind); }); });
  }
  connect(Button(kExitButton), &QPushButton::clicked, this,
          [this] { Dispatch([this] { dialog_.OnExit(); }); });
  connect(Button(kAcceptButton), &QPushButton::clicked, this,
          [this] { Dispatch([this] { dialog_.OnAccept(); }); });
  // A click in the detail list does nothing; the file lists load the clicked file.
  connect(archiveView_, &SortListView::rowClicked, this,
          [this] { Dispatch([this] { dialog_.OnFileRowClick(dialog_.run().archive); }); });
  connect(inboundView_, &SortListView::rowClicked, this,
          [this] { Dispatch([this] { dialog_.OnFileRowClick(dialog_.run().inbound); }); });
}

bool ImportWindow::Initialise() {
  Dispatch([this] { dialog_.OnInitDialog(); });
  if (endRequested_) {
    setResult(endResult_ == kIdOk ? QDialog::Accepted : QDialog::Rejected);
    return false;
  }
  // Focus to the first control that takes it.
  detailView_->setFocus();
  return true;
}

void ImportWindow::ShowAndConnect() {
  show();
  // Painted before the connect starts: a slow one shows the window waiting.
  QCoreApplication::processEvents();
  Dispatch([this] { dialog_.ConnectAtStart(); });
}

void ImportWindow::Dispatch(const std::function<void()>& handler) {
  // A handler runs to its end before the next one starts (a message box's
  // own event loop must not start another).
  if (inHandler_) return;
  inHandler_ = true;
  paintsDuringWork_ = 0;
  sinceKeepAlive_.start();
  {
    const InputBlocker blocker(this, paintsDuringWork_, Button(kExitButton),
                               [this] { OfferStop(); });
    const platform::ScopedKeepAlive alive([this] { KeepAlive(); });
    try {
      handler();
    } catch (const std::exception& e) {
      ShowMessage(std::string("Unexpected error: ") + e.what());
    }
    // Input made during the work is dropped now, not run once it is over.
    if (waitForWork_) QCoreApplication::processEvents();
  }
  if (waitForWork_) {
    waitForWork_ = false;
    EndWait();
  }
  inHandler_ = false;
  ShowRunState();
  if (endRequested_ && isVisible())
    done(endResult_ == kIdOk ? QDialog::Accepted : QDialog::Rejected);
}

void ImportWindow::KeepAlive() {
  // While a handler works the window handles its events (paints, moves) once a slice.
  if (!inHandler_ || sinceKeepAlive_.elapsed() < platform::kKeepAliveSliceMs) return;
  // Long work: the wait cursor shows for the rest of it, whether or not the
  // work asked for one.
  if (!waitForWork_) {
    waitForWork_ = true;
    BeginWait();
  }
  SetLabelText(statusLine_, FileNameToQString(dialog_.StatusLineText()));
  QCoreApplication::processEvents();
  sinceKeepAlive_.start();
}

void ImportWindow::OfferStop() {
  if (askingToStop_ || !dialog_.WorkCanStop() || dialog_.run().stopRequested) return;
  askingToStop_ = true;
  if (AskYesNo("Stop applying " + dialog_.WorkFileName() +
               " after the current record?\nThe file stays waiting and is sent again whole next "
               "time.")) {
    dialog_.RequestStop();
  }
  askingToStop_ = false;
  SetLabelText(statusLine_, FileNameToQString(dialog_.StatusLineText()));
}

void ImportWindow::BeginWait() {
  ++waitDepth_;
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void ImportWindow::EndWait() {
  if (waitDepth_ == 0) return;
  --waitDepth_;
  QApplication::restoreOverrideCursor();
}

void ImportWindow::ClickFileRow(int listId, int row) {
  SortListView* view = ListView(listId);
  if (view == nullptr || listId == kDetailListId) return;
  view->list().SetSelectedRow(row);
  view->clearSelection();
  if (view->list().SelectedRow() >= 0) view->selectRow(view->list().SelectedRow());
  CSortListCtrl& list = view->list();
  Dispatch([this, &list] { dialog_.OnFileRowClick(list); });
}

void ImportWindow::keyPressEvent(QKeyEvent* event) {
  // The dialog's OK command: Enter ends the dialog when no control takes it.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: reject
}

// The edit box has no Enter key handling of its own: Enter is the dialog's.
bool ImportWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == page_ && event->type() == QEvent::Resize) {
    PlaceControls(static_cast<QResizeEvent*>(event)->size());
    return false;
  }
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Linux has no system menu to extend: the About item stands in the window's
// context menu (and on F1), with "Show changes" (Ctrl+D).
void ImportWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.addAction(showChangesAction_);
  menu.exec(event->globalPos());
}

}  // namespace vexilo::gui
