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
#include <QWindow>
#include <cmath>
#include <exception>

#include "gui/about_box.h"
#include "gui/btn_enh.h"
#include "gui/gui_text.h"
#include "gui/sort_list_view.h"
#include "platform/keep_alive.h"

// The resources live in a static library: register them explicitly.
static void InitGuiResources() { Q_INIT_RESOURCE(vexilo_gui); }

namespace vexilo::gui {
namespace {

// Installed on the application while a handler runs: input meant for the
// window (mouse, keys, wheel, the close box) is dropped, so that nothing made
// during the work runs afterwards or inside it. Other windows (a message box
// the work shows) get their input. Counts the paints the window gets.
class InputBlocker : public QObject {
 public:
  InputBlocker(QWidget* window, int& paints) : window_(window), paints_(paints) {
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
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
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
      case QEvent::Close:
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
};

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
  // Modal from its first show, as the dialog it is.
  setWindowModality(Qt::ApplicationModal);
  setFont(DialogFont());
  units_ = DialogUnits::ForFont(font());

  QIcon icon;
  // The larger pictures serve a desktop scaled to 1.5x or 2x and task
  // switchers; Qt picks the nearest.
  icon.addFile(QStringLiteral(":/vexilo/vexilo-64.png"), QSize(64, 64));
  icon.addFile(QStringLiteral(":/vexilo/vexilo-48.png"), QSize(48, 48));
  icon.addFile(QStringLiteral(":/vexilo/vexilo-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/vexilo/vexilo-16.png"), QSize(16, 16));
  setWindowIcon(icon);

  BuildControls();
  MeasureListFont();
  // The template's height, and the status line below it.
  setFixedSize(units_.X(467), statusLine_->geometry().bottom() + 1 + units_.Y(2));
  // The link is opened once the window shows (ShowAndConnect).
  dialog_.SetConnectWhenShown(true);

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
  static constexpr ButtonPlace kAcceptPlace{kAcceptButton, "&Accept", 392, 260, 64, 37};
  for (const ButtonPlace& place : {kExitPlace, kAcceptPlace}) {
    auto* button = new CBtnEnh(place.id, QString::fromLatin1(place.caption), this);
    button->setFocusPolicy(Qt::StrongFocus);
    AddControl(place.id, button, place.x, place.y, place.width, place.height);
  }

  archiveView_ = new SortListView(run.archive, this);
  AddControl(kArchiveListId, archiveView_, 7, 127, 219, 127);
  inboundView_ = new SortListView(run.inbound, this);
  AddControl(kInboundListId, inboundView_, 235, 127, 225, 127);
  detailView_->setAccessibleName(QStringLiteral("Records of the loaded file"));
  archiveView_->setAccessibleName(QStringLiteral("Archived files"));
  inboundView_->setAccessibleName(QStringLiteral("Waiting files in Inbound"));
  for (SortListView* files : {archiveView_, inboundView_}) {
    files->listModel().SetFileList(true);
    files->SetLoadsOnEnter(true);
  }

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

  // The kind buttons take no tab stop; Alt and the underlined letter press
  // one from the keyboard.
  static constexpr ButtonPlace kKindButtons[] = {
      {1008, "&PLU Mnt", 10, 260, 60, 37},         {1009, "Pre&set Records Mnt", 75, 260, 93, 37},
      {1010, "&Executables", 173, 260, 74, 37},    {1011, "&GIV Mnt", 252, 260, 65, 37},
      {1012, "&FDS Mnt", 322, 260, 65, 37},        {1013, "&Recipe Explosion", 314, 305, 65, 37},
      {1014, "P&lum Mnt", 248, 305, 65, 37},
  };
  for (const KindInfo& info : Kinds()) {
    const ButtonPlace* place = nullptr;
    for (const ButtonPlace& s : kKindButtons) {
      if (s.id == info.buttonId) place = &s;
    }
    if (place == nullptr) continue;
    auto* button = new CBtnEnh(place->id, QString::fromLatin1(place->caption), this);
    button->setFocusPolicy(Qt::ClickFocus);
    // Pressed while its kind is current (ShowRunState).
    button->setCheckable(true);
    AddControl(place->id, button, place->x, place->y, place->width, place->height);
    const MaintenanceKind kind = info.kind;
    connect(button, &QPushButton::clicked, this, [this, kind] { Dispatch([this, kind] { dialog_.SelectKind(kind); }); });
  }

  edit_ = new QPlainTextEdit(this);
  // It shows the scales' file; nothing typed there would be saved.
  edit_->setReadOnly(true);
  edit_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  edit_->setAccessibleName(QStringLiteral("Scale host-change file"));
  edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setTabChangesFocus(true);
  edit_->installEventFilter(this);
  AddControl(kEditBox, edit_, 7, 18, 453, 95);
  edit_->hide();

  // Stacking: the edit box lies over the detail list's area.
  edit_->raise();

  statusLine_ = new QLabel(this);
  statusLine_->setTextFormat(Qt::PlainText);
  statusLine_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  statusLine_->setAccessibleName(QStringLiteral("Status"));
  const QRect progress = units_.Rect(7, 354, 453, 14);
  statusLine_->setGeometry(progress.left(), progress.bottom() + 1 + units_.Y(2), progress.width(),
                           statusLine_->fontMetrics().height() + 6);
  statusLine_->setObjectName(QStringLiteral("control%1").arg(kStatusLine));
  controls_[kStatusLine] = statusLine_;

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
    const InputBlocker blocker(this, paintsDuringWork_);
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
  if (endRequested_ && isVisible()) done(endResult_ == kIdOk ? QDialog::Accepted : QDialog::Rejected);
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

void ImportWindow::RefreshLists() {
  for (SortListView* view : {detailView_, archiveView_, inboundView_}) view->Refresh();
}

void ImportWindow::ShowRunState() {
  RefreshLists();
  const RunState& state = dialog_.run().state;
  for (const KindInfo& info : Kinds()) {
    if (CBtnEnh* button = Button(info.buttonId)) button->setChecked(state.IsCurrent(info.kind));
  }
  const std::string loaded = dialog_.LoadedFileName();
  archiveView_->SetLoadedName(dialog_.Loaded().FromArchive() ? loaded : std::string());
  inboundView_->SetLoadedName(dialog_.Loaded().FromInbound() ? loaded : std::string());
  SetLabelText(statusLine_, FileNameToQString(dialog_.StatusLineText()));
}

void ImportWindow::SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
  label->setToolTip(label->fontMetrics().horizontalAdvance(text) > room ? text : QString());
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

void ImportWindow::SetProgressRange(int lower, int upper) { progress_->setRange(lower, upper); }

void ImportWindow::SetProgressPos(int pos) {
  progress_->setValue(pos);
  KeepAlive();
}

void ImportWindow::SetStatusText(int controlId, const std::string& text) {
  if (QLabel* label = StatusText(controlId)) SetLabelText(label, FileNameToQString(text));
}

void ImportWindow::ShowEditBox(bool show) {
  edit_->setVisible(show);
  detailView_->setVisible(!show);
}

// The file's lines end in CR LF: each is one line break, not two.
void ImportWindow::SetEditText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      lines.push_back('\n');
    } else {
      lines.push_back(text[i]);
    }
  }
  edit_->setPlainText(ToQString(lines));
}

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
