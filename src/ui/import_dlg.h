// The run controller: the toolkit-free owner of the run. Reacts to the kind
// buttons, the file-row clicks, Accept and Exit, and drives unattended runs.
// A window (or the headless front) calls these handlers and shows what the
// run's view is told.
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/kinds.h"
#include "app/run.h"

namespace vexilo {

class CImportDlg {
 public:
  // `commandLine` is the arguments joined with single spaces.
  CImportDlg(View& view, std::string commandLine);
  ~CImportDlg();

  // The dialog's initialisation, in the documented order: command line, roots,
  // directories, run mode, link, column sets, then the unattended driver (and
  // the end of the dialog) or the interactive start. Returns true.
  bool OnInitDialog();

  // Handlers.
  void ResetKinds();
  void SelectKind(MaintenanceKind kind);
  // `list` is the archive or the Inbound file list; its selected row is the
  // clicked row (-1 for a click on no row). Returns the notification result 0.
  int OnFileRowClick(CSortListCtrl& list);
  void OnAccept();
  void OnExit();
  void RunUnattended();

  // Exit status of an unattended run: 0 when all went well, 1 otherwise.
  int UnattendedExitStatus() const;

  Run& run() { return run_; }
  const Run& run() const { return run_; }
  const CommandLine& commandLine() const { return commandLine_; }

 private:
  void InteractiveStart();
  // Accept's blocks.
  void AcceptFdn();
  void AcceptPrs();
  void AcceptExe();
  void AcceptGiv();
  void AcceptFds();
  void AcceptExp();
  void AcceptPlm();
  // The steps after an applied FDN, GIV, FDS or PLM file.
  void ConsumeOrRelease(MaintenanceKind kind, bool applied = true);
  // Unattended steps.
  bool UnattendedStep(MaintenanceKind kind);
  void WalkInbound(MaintenanceKind kind);
  void ReportLeftWaiting(MaintenanceKind kind);

  Run run_;
  std::string commandLineText_;
  CommandLine commandLine_;
  bool linkAbsentWhenNeeded_ = false;
};

}  // namespace vexilo
