#include "operator_desk.h"

#include <deque>

#include "app/view.h"
#include "control/import_dlg.h"

namespace vexilo::soak {

namespace {

// The window as the operator sees it: what it shows is noted, and its
// questions are answered in turn.
class DeskView final : public View {
 public:
  explicit DeskView(std::deque<bool> answers) : answers_(std::move(answers)) {}

  void ShowMessage(const std::string& text) override { shown += "message: " + text + "\n"; }
  bool AskYesNo(const std::string& question) override {
    questions.push_back(question);
    shown += "question: " + question + "\n";
    if (answers_.empty()) return false;
    const bool yes = answers_.front();
    answers_.pop_front();
    return yes;
  }
  void BeginWait() override {}
  void EndWait() override {}
  void ShowProgress(bool) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPos(int) override {}
  void SetStatusText(int, const std::string&) override {}
  void ShowEditBox(bool) override {}
  void SetEditText(const std::string&) override {}
  void EndDialog(int) override {}
  int TextWidth(std::string_view text) override { return static_cast<int>(text.size()) * 7; }

  std::string shown;
  std::vector<std::string> questions;

 private:
  std::deque<bool> answers_;
};

}  // namespace

DeskResult AcceptHeldFdsFile(const std::string& host, const std::string& name, bool postedAlready) {
  // Yes, apply it again; or No, then Yes: it was applied already.
  DeskView view(postedAlready ? std::deque<bool>{false, true} : std::deque<bool>{true});
  DeskResult result;
  {
    CImportDlg dialog(view, host);
    // FDS needs no host link: the window is opened without connecting.
    dialog.SetConnectWhenShown(true);
    dialog.OnInitDialog();
    dialog.SelectKind(MaintenanceKind::FDS);
    CSortListCtrl& inbound = dialog.run().inbound;
    int row = -1;
    for (int r = 0; r < inbound.RowCount(); ++r) {
      if (inbound.CellText(r, 0) == name) row = r;
    }
    if (row < 0) {
      result.said = view.shown + "the Inbound list does not show " + name + "\n";
      return result;
    }
    inbound.SetSelectedRow(row);
    dialog.OnFileRowClick(inbound);
    dialog.OnAccept();
    view.shown += "status: " + dialog.LastAcceptResult() + "\n";
  }
  result.said = view.shown;
  result.done = !view.questions.empty() &&
                view.questions[0].find("Apply it again now?") != std::string::npos &&
                view.questions.size() == (postedAlready ? 2u : 1u);
  return result;
}

}  // namespace vexilo::soak
