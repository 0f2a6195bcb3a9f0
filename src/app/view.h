// Everything a window shows, as one narrow interface. Three implementations:
// the Qt window, the headless run (messages to standard error) and a recorder
// for tests. The controller and the processors decide; the view shows.
#pragma once

#include <string>
#include <string_view>

namespace vexilo {

inline constexpr int kIdOk = 1;

// Control ids of the informational controls.
inline constexpr int kArchiveStatusText = 1006;  // above the archive file list
inline constexpr int kInboundStatusText = 1007;  // above the Inbound file list

class View {
 public:
  virtual ~View() = default;

  // A message box with an OK button; returns when the operator has answered.
  virtual void ShowMessage(const std::string& text) = 0;
  // Something to know that is no failure; shown like a message unless the
  // view tells the two apart.
  virtual void ShowNotice(const std::string& text) { ShowMessage(text); }
  // A message and, where somebody reads it at the window, a second paragraph
  // that says why and what to do next. A view without an operator shows the
  // message alone, word for word.
  virtual void ShowExplainedMessage(const std::string& text, const std::string& explanation) {
    static_cast<void>(explanation);
    ShowMessage(text);
  }
  // A question with Yes and No buttons; returns when the operator has
  // answered: true for Yes. No is the default button, and closing the box
  // answers No. A view with nobody to ask answers No.
  virtual bool AskYesNo(const std::string& question) = 0;

  // Wait cursor, nested: shown from the first Begin to the matching End.
  virtual void BeginWait() = 0;
  virtual void EndWait() = 0;

  // Progress bar 1005.
  virtual void ShowProgress(bool visible) = 0;
  virtual void SetProgressRange(int lower, int upper) = 0;
  virtual void SetProgressPos(int pos) = 0;

  // Status texts 1006 and 1007.
  virtual void SetStatusText(int controlId, const std::string& text) = 0;

  // true: the multi-line edit box 1015 is shown and the detail list hidden;
  // false: the other way round.
  virtual void ShowEditBox(bool show) = 0;
  virtual void SetEditText(const std::string& text) = 0;

  // Ends the dialog with `result` (IDOK) once the current handler returns.
  virtual void EndDialog(int result) = 0;

  // Pixel width of a text in the lists' font.
  virtual int TextWidth(std::string_view text) = 0;

  // Lets the window repaint the lists after a handler changed them.
  virtual void ListsChanged() {}
};

// Shows the wait cursor for the life of the object.
class WaitCursor {
 public:
  explicit WaitCursor(View& view) : view_(view) { view_.BeginWait(); }
  ~WaitCursor() { view_.EndWait(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  View& view_;
};

}  // namespace vexilo
