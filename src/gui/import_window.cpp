// The operator's window as a view: it is made, asked for its controls, and
// shows what the run tells its view (messages, progress, status texts, the
// edit box, the run's state). It decides nothing; the controls are laid out
// in import_window_controls.cpp and wired to the controller in
// import_window_dispatch.cpp.
#include "gui/import_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <cmath>

#include "gui/about_box.h"
#include "gui/btn_enh.h"
#include "gui/gui_text.h"
#include "gui/sort_list_view.h"

// The resources live in a static library: register them explicitly.
static void InitGuiResources() { Q_INIT_RESOURCE(vexilo_gui); }

namespace vexilo::gui {
namespace {

// A message box whose text may wrap after path separators, and that copies
// (Ctrl+C) the text as it stands, without the marks that let it wrap.
class MessageBox : public QMessageBox {
 public:
  MessageBox(Icon icon, const QString& text, StandardButtons buttons, QWidget* parent)
      : QMessageBox(icon, QStringLiteral("Vexilo_Import"), ImportWindow::Wrappable(text), buttons,
                    parent),
        text_(text) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      QGuiApplication::clipboard()->setText(text_);  // without the wrapping marks
      return;
    }
    QMessageBox::keyPressEvent(event);
  }

 private:
  QString text_;
};

}  // namespace

ImportWindow::ImportWindow(const std::string& commandLine, QWidget* parent)
    : QDialog(parent), dialog_(*this, commandLine) {
  InitGuiResources();
  setWindowTitle(QStringLiteral("Vexilo_Import"));
  // A captioned dialog with a system menu and a close box, and a maximize
  // box now that the lists grow with the window.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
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
  WireControls();
  MeasureListFont();
  // Resizable: the template's height with the status line below it is the
  // default and the minimum, and the size of the last time is kept.
  setSizeGripEnabled(true);
  RestoreSize();
  // On a page larger than the window, the control that gets the keyboard
  // focus (Tab, a mnemonic) is scrolled into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now != nullptr && page_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now, 0, 0);
  });
  // The link is opened once the window shows (ShowAndConnect).
  dialog_.SetConnectWhenShown(true);

  aboutAction_ = new QAction(QStringLiteral("&About Vexilo_Import..."), this);
  aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
  aboutAction_->setShortcutContext(Qt::WindowShortcut);
  connect(aboutAction_, &QAction::triggered, this, &ImportWindow::ShowAboutBox);
  addAction(aboutAction_);

  showChangesAction_ = new QAction(QStringLiteral("Show &changes"), this);
  showChangesAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  showChangesAction_->setShortcutContext(Qt::WindowShortcut);
  connect(showChangesAction_, &QAction::triggered, this, &ImportWindow::ShowChanges);
  addAction(showChangesAction_);
}

ImportWindow::~ImportWindow() {
  // The link goes first, then the controls that show the run's lists, then
  // the run itself.
  dialog_.run().link.reset();
  delete detailView_;
  delete archiveView_;
  delete inboundView_;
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

void ImportWindow::RefreshLists() {
  for (SortListView* view : {detailView_, archiveView_, inboundView_}) view->Refresh();
  ShowCaptions();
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

void ImportWindow::ShowAboutBox() {
  CAboutBox box(this);
  box.setWindowIcon(windowIcon());
  box.exec();
}

void ImportWindow::ShowMessage(const std::string& text) {
  if (messageSink_) {
    messageSink_(text);
    return;
  }
  // The box shows over the lists as they are now, with the normal cursor.
  RefreshLists();
  if (waitDepth_ > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
  MessageBox box(QMessageBox::Warning, ToQString(text), QMessageBox::Ok, this);
  box.exec();
  if (waitDepth_ > 0) QApplication::restoreOverrideCursor();
}

// The message as the system words it, then a paragraph with its cause and
// the next step.
void ImportWindow::ShowExplainedMessage(const std::string& text, const std::string& explanation) {
  ShowMessage(explanation.empty() ? text : text + "\n\n" + explanation);
}

// A zero-width space after each separator lets a long path wrap there, and
// only there, instead of in the middle of a name; a word joiner keeps a
// generation (".011") whole.
QString ImportWindow::Wrappable(const QString& text) {
  QString wrappable;
  wrappable.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    wrappable += c;
    if (c == QLatin1Char('\\') || c == QLatin1Char('/')) {
      wrappable += QChar(0x200B);
    } else if (c == QLatin1Char('.') && i + 1 < text.size() && text[i + 1].isDigit()) {
      wrappable += QChar(0x2060);
    }
  }
  return wrappable;
}

bool ImportWindow::AskYesNo(const std::string& question) {
  if (questionSink_) return questionSink_(question);
  RefreshLists();
  if (waitDepth_ > 0) QApplication::setOverrideCursor(Qt::ArrowCursor);
  // No is the default and what Escape and the close box answer: a slip of
  // a key never says Yes.
  MessageBox box(QMessageBox::Question, ToQString(question), QMessageBox::Yes | QMessageBox::No,
                 this);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  const bool yes = box.exec() == QMessageBox::Yes;
  if (waitDepth_ > 0) QApplication::restoreOverrideCursor();
  return yes;
}

void ImportWindow::ShowProgress(bool visible) { progress_->setVisible(visible); }

void ImportWindow::SetProgressRange(int lower, int upper) { progress_->setRange(lower, upper); }

void ImportWindow::SetProgressPos(int pos) {
  progress_->setValue(pos);
  dialog_.NoteProgress(pos - progress_->minimum(), progress_->maximum() - progress_->minimum());
  KeepAlive();
}

void ImportWindow::SetStatusText(int controlId, const std::string& text) {
  if (StatusText(controlId) == nullptr) return;
  searchTexts_[controlId] = text;
  ShowCaptions();
}

// Each file list's caption: how many files it shows, and where they were
// searched; "Static" until the first listing.
void ImportWindow::ShowCaptions() {
  for (const auto& [id, search] : searchTexts_) {
    SetLabelText(StatusText(id), FileNameToQString(dialog_.ListCaption(id, search)));
  }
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
