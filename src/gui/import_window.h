// The operator's window: dialog template 102 as a Qt dialog. It lays out the
// controls, wires the buttons and the file-list clicks to the run
// controller's handlers and shows what the run tells its view. It decides
// nothing itself.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <array>
#include <functional>
#include <map>
#include <string>

#include "app/view.h"
#include "control/import_dlg.h"
#include "gui/dialog_units.h"

class QAction;
class QEvent;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;

namespace vexilo::gui {

class CBtnEnh;
class SortListView;

// Control ids of the window.
inline constexpr int kExitButton = 1001;
inline constexpr int kAcceptButton = 1002;
inline constexpr int kProgressBar = 1005;
inline constexpr int kEditBox = 1015;
// The status line below the template's controls: the host and its link, the
// current kind, the loaded file, the last Accept's result, or the work in
// hand and how far it is.
inline constexpr int kStatusLine = 1016;

class ImportWindow : public QDialog, public View {
  Q_OBJECT

 public:
  // `commandLine` is the arguments joined with single spaces.
  explicit ImportWindow(const std::string& commandLine, QWidget* parent = nullptr);
  ~ImportWindow() override;

  // The controller's initialisation, once, before the window is shown.
  // Returns false when it ended the dialog: the window is then not shown.
  bool Initialise();
  // Shows the window, then opens the host link with the wait cursor, so
  // that a failed connect's box stands over the window.
  void ShowAndConnect();

  // Messages go to `sink` instead of a message box (tests, screenshots).
  void SetMessageSink(std::function<void(const std::string&)> sink) {
    messageSink_ = std::move(sink);
  }
  // Questions go to `sink`, which answers them, instead of a box (tests).
  void SetQuestionSink(std::function<bool(const std::string&)> sink) {
    questionSink_ = std::move(sink);
  }

  // Loads row `row` of the archive (kArchiveListId) or Inbound
  // (kInboundListId) file list, as a click on that row does.
  void ClickFileRow(int listId, int row);

  // The About box, modal.
  void ShowAboutBox();
  QAction* AboutAction() const { return aboutAction_; }

  // "Show changes": the plan of the loaded file, worked out with the wait
  // cursor and the window kept painted, then shown in a window of its own
  // (changes_view.cpp). Changes nothing.
  void ShowChanges();
  QAction* ShowChangesAction() const { return showChangesAction_; }
  // The changes window goes to `sink` instead of being shown modal (tests).
  void SetChangesSink(std::function<void(QDialog&)> sink) { changesSink_ = std::move(sink); }

  CImportDlg& controller() { return dialog_; }
  const DialogUnits& Units() const { return units_; }
  QWidget* Control(int id) const;
  SortListView* ListView(int id) const;
  CBtnEnh* Button(int id) const;
  QLabel* StatusText(int id) const;
  QProgressBar* ProgressBar() const { return progress_; }
  QPlainTextEdit* EditBox() const { return edit_; }
  QLabel* StatusLine() const { return statusLine_; }
  // The controls lie on a page in a scroll area: on a screen too small for
  // the template at its scale, the window is smaller and the page scrolls.
  QScrollArea* ScrollArea() const { return scroll_; }
  QWidget* Page() const { return page_; }
  // The template's size at this font and scale: the window's default size,
  // and its minimum where the screen has room for it.
  QSize TemplateSize() const { return templateSize_; }
  // The smallest page that shows every control: the template's width, the
  // lists at half their heights.
  QSize SmallestPage() const;
  // Fits the window into `available` (a screen's free area less the frame):
  // the minimum and the size come down to it, the page scrolls beyond.
  void FitInto(const QSize& available);
  // A message box's text: paths may wrap after their separators.
  static QString Wrappable(const QString& text);

  // Called by long work (through the platform's waits and the progress
  // bar): repaints the window now and then; input made meanwhile is
  // dropped. Does nothing outside a handler.
  void KeepAlive();

  // View.
  void ShowMessage(const std::string& text) override;
  bool AskYesNo(const std::string& question) override;
  void BeginWait() override;
  void EndWait() override;
  void ShowProgress(bool visible) override;
  void SetProgressRange(int lower, int upper) override;
  void SetProgressPos(int pos) override;
  void SetStatusText(int controlId, const std::string& text) override;
  void ShowEditBox(bool show) override;
  void SetEditText(const std::string& text) override;
  void EndDialog(int result) override;
  int TextWidth(std::string_view text) override;
  void ListsChanged() override { RefreshLists(); }
  void ShowExplainedMessage(const std::string& text, const std::string& explanation) override;

  // Ends the dialog, keeping the window's size for the next start.
  void done(int result) override;

  // Paint events the window's widgets got while a handler ran (tests).
  int PaintsDuringWork() const { return paintsDuringWork_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Creates and places the controls (import_window_controls.cpp).
  void BuildControls();
  void AddControl(int id, QWidget* widget, int x, int y, int width, int height);
  // Places every control on a page of `size` (import_window_layout.cpp):
  // the lists share the height beyond the template's, the buttons keep
  // their distance to the bottom (and Accept and Exit to the right) edge.
  void PlaceControls(const QSize& size);
  // The size kept from the last time, or the template's.
  void RestoreSize();
  // Brings the window and its frame inside the screen's free area.
  void FitOnScreen();
  // During work: Escape, Exit or the close box ask whether to stop after
  // the current record, when the work can stop.
  void OfferStop();
  void ShowCaptions();
  // Connects the buttons and the file lists' clicks to the controller's
  // handlers (import_window_dispatch.cpp).
  void WireControls();
  // Runs one handler of the controller, then shows what it changed and ends
  // the dialog when the handler asked for it.
  void Dispatch(const std::function<void()>& handler);
  void RefreshLists();
  // Shows the run's state: the lists, the current kind's button pressed, the
  // loaded file marked, the status line.
  void ShowRunState();
  void MeasureListFont();
  // Sets a label's text, with the text as its tooltip when it does not fit.
  static void SetLabelText(QLabel* label, const QString& text);

  DialogUnits units_;
  CImportDlg dialog_;
  std::map<int, QWidget*> controls_;
  SortListView* detailView_ = nullptr;
  SortListView* archiveView_ = nullptr;
  SortListView* inboundView_ = nullptr;
  QLabel* archiveStatus_ = nullptr;
  QLabel* inboundStatus_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPlainTextEdit* edit_ = nullptr;
  QAction* aboutAction_ = nullptr;
  QAction* showChangesAction_ = nullptr;
  QLabel* statusLine_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* page_ = nullptr;
  QSize templateSize_;
  std::map<int, QRect> templateRects_;      // pixels, at the template's size
  std::map<int, std::string> searchTexts_;  // what each listing searched
  bool askingToStop_ = false;

  std::array<double, 256> advances_{};  // advance of each byte in the lists' font, in pixels
  std::function<void(const std::string&)> messageSink_;
  std::function<bool(const std::string&)> questionSink_;
  std::function<void(QDialog&)> changesSink_;
  int waitDepth_ = 0;
  bool inHandler_ = false;
  QElapsedTimer sinceKeepAlive_;  // since the window last processed events during work
  bool waitForWork_ = false;      // KeepAlive put up the wait cursor for this handler
  int paintsDuringWork_ = 0;
  bool endRequested_ = false;
  int endResult_ = kIdOk;
};

}  // namespace vexilo::gui
