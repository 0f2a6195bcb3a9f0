// The view of an unattended run: no window. Messages go to standard error as
// the dialog would word them; at the end the causes of a failed run go to
// standard error and the summary of applied files to standard output.
#pragma once

#include <cstdio>
#include <string>

#include "app/run_report.h"
#include "app/view.h"

namespace vexilo {

class HeadlessView : public View {
 public:
  explicit HeadlessView(std::FILE* err = stderr, std::FILE* out = stdout) : err_(err), out_(out) {}

  void Attach(RunReport& report) { report_ = &report; }
  // Prints the summary and the causes; returns the exit status to use.
  int Finish(int exitStatus);

  void ShowMessage(const std::string& text) override;
  void BeginWait() override {}
  void EndWait() override {}
  void ShowProgress(bool) override {}
  void SetProgressRange(int, int) override {}
  void SetProgressPos(int) override {}
  void SetStatusText(int, const std::string&) override {}
  void ShowEditBox(bool) override {}
  void SetEditText(const std::string&) override {}
  void EndDialog(int) override {}  // the run ends when the driver returns
  // Text widths: 7 pixels a character.
  int TextWidth(std::string_view text) override { return static_cast<int>(text.size()) * 7; }

 private:
  std::FILE* err_;
  std::FILE* out_;
  RunReport* report_ = nullptr;
};

}  // namespace vexilo
