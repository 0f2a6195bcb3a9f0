#include "gui/import_window.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <cmath>
#include <exception>

#include "gui/about_box.h"
#include "gui/btn_enh.h"
#include "gui/gui_text.h"
#include "gui/sort_list_view.h"

// The resources live in a static library: register them explicitly.
static void InitGuiResources() { Q_INIT_RESOURCE(vexilo_gui); }

namespace vexilo::gui {
namespace {

// The progress bar is repainted at once while a handler blocks the window,
// but not more often than this.
constexpr qint64 kProgressPaintMs = 50;

struct ButtonPlace {
  int id;
  const char* caption;
  int x, y, width, height;
};

}  // namespace

ImportWindow::ImportWindow(std::string commandLine, QWidget* parent)
    : QDialog(parent), dialog_(*this, std::move(commandLine)) {
  InitGuiResources();
  setWindowTitle(QStringLiteral("Vexilo_Import"));
  // A captioned dialog with a system menu and a close box, no minimize or
  // maximize box, not resizable.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFont(DialogFont());
  units_ = DialogUnits::ForFont(font());
  setFixedSize(units_.Size(467, 369));

  QIcon icon;
  icon.addFile(QStringLiteral(":/vexilo/vexilo-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/vexilo/vexilo-16.png"), QSize(16, 16));
  setWindowIcon(icon);

  BuildControls();
  MeasureListFont();

  aboutAction_ = new QAction(QStringLiteral("&About Vexilo_Import..."), this);
  aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
  aboutAction_->setShortcutContext(Qt::WindowShortcut);
  connect(aboutAction_, &QAction::triggered, this, &ImportWindow::ShowAboutBox);
  addAction(aboutAction_);
}

ImportWindow::~ImportWindow() {
  // The link goes first, then the controls that show the run's lists, then
  // the run itself.
  dialog_.run().link.reset();
  delete detailView_;
  delete archiveView_;
  delete inboundView_;
}

void ImportWindow::AddControl(int id, QWidget* widget, int x, int y, int width, int height) {
  widget->setGeometry(units_.Rect(x, y, width, height));
  widget->setObjectName(QStringLiteral("control%1").arg(id));
  controls_[id] = widget;
}

void ImportWindow::BuildControls() {
  Run& run = dialog_.run();

  // Template order, which is also the tab order.
  detailView_ = new SortListView(run.detail, this);
  AddControl(kDetailListId, detailView_, 8, 7, 448, 107);

  static constexpr ButtonPlace kExitPlace{kExitButton, "Exit", 396, 309, 64, 43};
  static constexpr ButtonPlace kAcceptPlace{kAcceptButton, "Accept", 392, 260, 64, 37};
  for (const ButtonPlace& place : {kExitPlace, kAcceptPlace}) {
    auto* button = new CBtnEnh(place.id, QString::fromLatin1(place.caption), this);
    button->setFocusPolicy(Qt::StrongFocus);
    AddControl(place.id, button, place.x, place.y, place.width, place.height);
  }

  archiveView_ = new SortListView(run.archive, this);
  AddControl(kArchiveListId, archiveView_, 7, 127, 219, 127);
  inboundView_ = new SortListView(run.inbound, this);
  AddControl(kInboundListId, inboundView_, 235, 127, 225, 127);

  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  AddControl(kProgressBar, progress_, 7, 354, 453, 14);

  archiveStatus_ = new QLabel(QStringLiteral("Static"), this);
  AddControl(kArchiveStatusText, archiveStatus_, 7, 119, 207, 8);
  inboundStatus_ = new QLabel(QStringLiteral("Static"), this);
  AddControl(kInboundStatusText, inboundStatus_, 235, 115, 225, 8);
  for (QLabel* label : {archiveStatus_, inboundStatus_}) {
    label->setTextFormat(Qt::PlainText);  // a path is never markup
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }

  // The kind buttons take no tab stop.
  static constexpr ButtonPlace kKindButtons[] = {
      {1008, "PLU Mnt", 10, 260, 60, 37},         {1009, "Preset Records Mnt", 75, 260, 93, 37},
      {1010, "Executables", 173, 260, 74, 37},    {1011, "GIV Mnt", 252, 260, 65, 37},
      {1012, "FDS Mnt", 322, 260, 65, 37},        {1013, "Recipe Explosion", 314, 305, 65, 37},
      {1014, "Plum Mnt", 248, 305, 65, 37},
  };
  for (const KindInfo& info : Kinds()) {
    const ButtonPlace* place = nullptr;
    for (const ButtonPlace& s : kKindButtons) {
      if (s.id == info.buttonId) place = &s;
    }
    if (place == nullptr) continue;
    auto* button = new CBtnEnh(place->id, QString::fromLatin1(info.buttonCaption), this);
    button->setFocusPolicy(Qt::ClickFocus);
    AddControl(place->id, button, place->x, place->y, place->width, place->height);
    const MaintenanceKind kind = info.kind;
    connect(button, &QPushButton::clicked, this, [this, kind] { Dispatch([this, kind] { dialog_.SelectKind(kind); }); });
  }

  edit_ = new QPlainTextEdit(this);
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setTabChangesFocus(true);
  edit_->installEventFilter(this);
  AddControl(kEditBox, edit_, 7, 18, 453, 95);
  edit_->hide();

  // Stacking: the edit box lies over the detail list's area.
  edit_->raise();

  QWidget* previous = nullptr;
  for (const int id : {kDetailListId, kExitButton, kAcceptButton, kArchiveListId, kInboundListId, kEditBox}) {
    if (previous != nullptr) setTabOrder(previous, controls_[id]);
    previous = controls_[id];
  }

  connect(Button(kExitButton), &QPushButton::clicked, this, [this] { Dispatch([this] { dialog_.OnExit(); }); });
  connect(Button(kAcceptButton), &QPushButton::clicked, this, [this] { Dispatch([this] { dialog_.OnAccept(); }); });
  // A click in the detail list does nothing; the file lists load the clicked file.
  connect(archiveView_, &SortListView::rowClicked, this,
          [this] { Dispatch([this] { dialog_.OnFileRowClick(dialog_.run().archive); }); });
  connect(inboundView_, &SortListView::rowClicked, this,
          [this] { Dispatch([this] { dialog_.OnFileRowClick(dialog_.run().inbound); }); });
}

// Text widths are asked for every cell a reader writes, so they come from a
// table of the font's advance per byte, kept in fractions of a pixel as the
// list lays text out. Without kerning pairs the sum is the width the list
// draws; kerning only narrows a text, so a column is never made too narrow
// for its cells.
void ImportWindow::MeasureListFont() {
  const QFontMetricsF metrics(detailView_->font());
  for (int byte = 0; byte < 256; ++byte) {
    advances_[static_cast<std::size_t>(byte)] =
        metrics.horizontalAdvance(QChar(Cp1252Char(static_cast<unsigned char>(byte))));
  }
}

QWidget* ImportWindow::Control(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

SortListView* ImportWindow::ListView(int id) const {
  switch (id) {
    case kDetailListId:
      return detailView_;
    case kArchiveListId:
      return archiveView_;
    case kInboundListId:
      return inboundView_;
    default:
      return nullptr;
  }
}

CBtnEnh* ImportWindow::Button(int id) const { return qobject_cast<CBtnEnh*>(Control(id)); }

QLabel* ImportWindow::StatusText(int id) const {
  if (id == kArchiveStatusText) return archiveStatus_;
  if (id == kInboundStatusText) return inboundStatus_;
  return nullptr;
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

void ImportWindow::Dispatch(const std::function<void()>& handler) {
  // A handler runs to its end before the next one starts (a message box's
  // own event loop must not start another).
  if (inHandler_) return;
  inHandler_ = true;
  try {
    handler();
  } catch (const std::exception& e) {
    ShowMessage(std::string("Unexpected error: ") + e.what());
  }
  inHandler_ = false;
  RefreshLists();
  if (endRequested_ && isVisible()) done(endResult_ == kIdOk ? QDialog::Accepted : QDialog::Rejected);
}

void ImportWindow::RefreshLists() {
  for (SortListView* view : {detailView_, archiveView_, inboundView_}) view->Refresh();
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

void ImportWindow::ShowAboutBox() {
  CAboutBox box(this);
  box.setWindowIcon(windowIcon());
  box.exec();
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
// context menu (and on F1).
void ImportWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(aboutAction_);
  menu.exec(event->globalPos());
}

void ImportWindow::ShowMessage(const std::string& text) {
  if (messageSink_) {
    messageSink_(text);
    return;
  }
  // The box shows over the lists as they are now, with the normal cursor.
  RefreshLists();
  if (waitDepth_ > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Vexilo_Import"), ToQString(text), QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
  if (waitDepth_ > 0) QApplication::restoreOverrideCursor();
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

void ImportWindow::ShowProgress(bool visible) { progress_->setVisible(visible); }

void ImportWindow::SetProgressRange(int lower, int upper) {
  progress_->setRange(lower, upper);
  sinceProgressPaint_.invalidate();
}

void ImportWindow::SetProgressPos(int pos) {
  progress_->setValue(pos);
  // The handler blocks the event loop: paint the bar now, now and then.
  if (progress_->isVisible() && (!sinceProgressPaint_.isValid() || sinceProgressPaint_.elapsed() >= kProgressPaintMs)) {
    sinceProgressPaint_.start();
    progress_->repaint();
  }
}

void ImportWindow::SetStatusText(int controlId, const std::string& text) {
  if (QLabel* label = StatusText(controlId)) label->setText(ToQString(text));
}

void ImportWindow::ShowEditBox(bool show) {
  edit_->setVisible(show);
  detailView_->setVisible(!show);
}

void ImportWindow::SetEditText(const std::string& text) { edit_->setPlainText(ToQString(text)); }

void ImportWindow::EndDialog(int result) {
  endRequested_ = true;
  endResult_ = result;
}

int ImportWindow::TextWidth(std::string_view text) {
  double width = 0;
  for (const char c : text) width += advances_[static_cast<unsigned char>(c)];
  return static_cast<int>(std::ceil(width));
}

}  // namespace vexilo::gui
