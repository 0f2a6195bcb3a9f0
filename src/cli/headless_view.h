// The view of an unattended run: no window. Messages go to standard error as
// the dialog would word them; at the end the causes of a failed run go to
// standard error and the summary of applied files to standard output (or,
// asked for, JSON Lines of the same).
//
// When a stream is the journal's (systemd started the run), each of its
// lines starts with its syslog priority: "<3>" a failure or a file not
// applied, "<4>" a file left waiting for a reason that passes by itself, or
// a warning, "<6>" information, so that `journalctl -p err` finds what went
// wrong.
#pragma once

#include <cstdio>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/run_report.h"
#include "app/view.h"

namespace vexilo {

struct HeadlessOutput {
  bool json = false;           // JSON Lines on standard output instead of the summary
  bool errPriorities = false;  // standard error is the journal's
  bool outPriorities = false;  // standard output is the journal's
};

// Prints one JSON object as a line. File names are bytes as stored, not
// always UTF-8: a byte that is no UTF-8 becomes U+FFFD rather than ending
// the run.
void PrintJsonLine(std::FILE* to, const nlohmann::json& object);

// How the process's standard streams are to be written.
HeadlessOutput OutputForStandardStreams(bool json);

// Writes `text` and a line feed to `to`, each of its lines starting with the
// error priority "<3>" when `to` is the journal's stream: for what the
// program says outside a run (a refused command line, metrics not written).
void PrintError(std::FILE* to, const std::string& text);
// The same with the warning priority "<4>".
void PrintWarning(std::FILE* to, const std::string& text);

class HeadlessView : public View {
 public:
  explicit HeadlessView(std::FILE* err = stderr, std::FILE* out = stdout, HeadlessOutput how = {})
      : err_(err), out_(out), how_(how) {}

  void Attach(RunReport& report) { report_ = &report; }
  // Prints the summary and the causes; returns the exit status to use.
  int Finish(int exitStatus);

  void ShowMessage(const std::string& text) override;
  void ShowNotice(const std::string& text) override;
  // Nobody is there to answer: the question goes to standard error with the
  // answer No, and No is returned.
  bool AskYesNo(const std::string& question) override;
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

  // Writes `text` and a line feed, each line behind `priority` when the
  // stream wants it.
  static void WriteLines(std::FILE* to, bool priorities, const char* priority,
                         const std::string& text);

 private:
  std::FILE* err_;
  std::FILE* out_;
  HeadlessOutput how_;
  RunReport* report_ = nullptr;
};

}  // namespace vexilo
