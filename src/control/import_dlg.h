// The run controller: the toolkit-free owner of the run. Reacts to the kind
// buttons, the file-row clicks, Accept and Exit, and drives unattended runs.
// What a kind does is in the kind table; the controller walks it, and one
// finishing step follows every Accept. A window (or the headless front) calls
// these handlers and shows what the run's view is told.
//
// The handlers are in import_dlg.cpp, the unattended driver in
// unattended.cpp, the status line's wording in status_line.cpp; the journal
// steps and the finishing step that follow an Accept are in their own files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/kinds.h"
#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"
#include "output/applied_journal.h"
#include "plan/planner.h"
#include "platform/file_lock.h"

namespace vexilo {

struct KindBehaviour;

class CImportDlg {
 public:
  // `commandLine` is the arguments joined with single spaces.
  CImportDlg(View& view, const std::string& commandLine);
  ~CImportDlg();

  // The dialog's initialisation, in this order: command line, roots,
  // directories, run mode, link, column sets, then the unattended driver (and
  // the end of the dialog) or the interactive start.
  void OnInitDialog();

  // Handlers.
  void ResetKinds();
  void SelectKind(MaintenanceKind kind);
  // `list` is the archive or the Inbound file list; its selected row is the
  // clicked row (-1 for a click on no row). Returns the notification result 0.
  int OnFileRowClick(CSortListCtrl& list);
  void OnAccept();
  void OnExit();
  void RunUnattended();

  // The dialog may open the link once its window is up, so that the operator
  // sees the window (with the wait cursor) while a slow connect runs: set
  // before OnInitDialog, then ConnectAtStart once the window shows.
  void SetConnectWhenShown(bool later) { connectWhenShown_ = later; }
  void ConnectAtStart();

  // What the window's status line shows: the host and the state of its link,
  // the loaded file and what the last Accept did. Bytes as the run holds
  // them (file names are not always UTF-8).
  std::string LinkStatus() const;      // "Host STORE7:700: link up" (down, lost, connecting)
  std::string LoadedFileName() const;  // the loaded file's name; empty when none
  const std::string& LastAcceptResult() const { return lastAccept_; }
  std::string StatusLineText() const;
  // "Kind: PLU Mnt", or that no kind is chosen.
  std::string KindStatus() const;
  // The last thing Accept or a click could not do, and why, or what the
  // operator does next ("press GIV Mnt again ..."); empty when nothing.
  const std::string& Note() const { return note_; }
  // The caption above a file list: how many files it shows, then where they
  // were searched (`searchText`, the listing's status text).
  std::string ListCaption(int statusTextId, const std::string& searchText) const;

  // Long work in the window (status_line.cpp, accept_checks.cpp). While an Accept applies a
  // file, the status line says how far it is ("Applying X: 12,345 of
  // 100,000 records, about 4 min left") instead of the last result. The
  // window passes on the progress the processor shows.
  bool Working() const { return work_.has_value(); }
  // Whether the work in hand stops between records when asked.
  bool WorkCanStop() const { return work_.has_value() && work_->canStop; }
  // The name of the file the work in hand applies; empty when none.
  std::string WorkFileName() const { return work_ ? work_->name : std::string(); }
  void NoteProgress(int done, int total);
  std::string WorkText() const;
  // The operator asked to stop after the current record: the file stays
  // waiting and is sent again whole next time.
  void RequestStop();
  // Seconds on a steady clock; tests set their own.
  void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }

  // Exit status of an unattended run: 0 when all went well, 1 otherwise.
  int UnattendedExitStatus() const;
  // Whether the host link could carry an exchange when the run ended;
  // unknown when an unattended run never needed it.
  std::optional<bool> LinkUp() const;

  // What applying the loaded file would change ("Show changes"), worked out
  // without changing anything (show_changes.cpp). The file's counts, and its
  // error when it could not be planned (none loaded, link down, unreadable).
  struct LoadedFilePlan {
    FilePlan plan;
    std::vector<PlanChange> changes;
  };
  LoadedFilePlan PlanLoadedFile();

  // The file the last click loaded (or the start-up listing's count of
  // archive rows, which Accept takes as something to apply).
  const LoadedFile& Loaded() const { return loaded_; }

  Run& run() { return run_; }
  const Run& run() const { return run_; }
  const CommandLine& commandLine() const { return commandLine_; }

 private:
  void InteractiveStart();
  // What loading the file of `row` of `list` as a file of `kind` finds: the
  // value the kind's processor and the finishing step then work on.
  LoadedFile LoadFile(const KindBehaviour& kind, SourceMarker marker, const CSortListCtrl& list,
                      int row);
  void Accept(const KindBehaviour& kind);
  // Dialog only: when an older file of the loaded file's kind still waits
  // in Inbound, asks whether to apply the loaded one first (No by default).
  // True when Accept may go on.
  bool OlderFilesAllowAccept(const KindBehaviour& kind);
  // Dialog only: why Accept has nothing to act on, or empty when it has.
  std::string WhyAcceptCannotAct() const;
  void BeginWork(const KindBehaviour& kind, const std::string& name);
  void EndWork() {
    work_.reset();
    run_.stopRequested = false;
  }
  // The dialog's record of an Accept, for the status line.
  void NoteAccept(const std::string& name, const Outcome& outcome, bool fromInbound,
                  bool stillThere);
  // The archive list shows what the Accept left in the archive directory.
  void RefreshArchiveList();
  // Takes the Inbound rows from the last to the first, loading and accepting
  // each as the operator would.
  // Walks the kind's waiting files; returns the names its list held.
  std::vector<std::string> WalkInbound();
  // Reports every waiting file newer than `waiting` as held back by it.
  void HoldBackNewerThan(const std::string& waiting);
  // `walked`: the names the walk's list held (none when no walk was made).
  void ReportLeftWaiting(MaintenanceKind kind, const std::string& why,
                         const std::vector<std::string>& walked = {});
  // Takes the store's lock, waiting up to `waitMs`; says so and returns false
  // when another run holds it or it cannot be taken (and returns false
  // without a word when a stop signal ended the wait).
  bool LockStore(int waitMs);
  void RemoveStaleCopies();
  // Why the unattended walk takes no further file: a stop signal, or a store
  // lock that no longer keeps other runs out. Empty while it may go on; once
  // said, it stays.
  bool Stopping();
  // The reason each file a stop left in Inbound is reported with.
  std::string NotTakenReason() const;
  // An unattended run without the store's lock: the files waiting for each
  // requested kind are counted (for the metrics) but not touched; with
  // `why`, each is reported as left waiting for it.
  void CountWaitingWithoutTheLock(const std::string* why);
  // Says what a stop left untaken (`when`: where the run was when it heard
  // of it, "" in the walk).
  void ReportStop(const std::string& when);

  Run run_;
  CommandLine commandLine_;
  // One run at a time per store: held for a whole unattended run, and by the
  // dialog while an Accept or a load that writes runs.
  platform::FileLock storeLock_;
  bool connectTried_ = false;  // an unattended run connects once at most
  int taken_ = 0;              // files the unattended walk loaded and accepted
  int stopSignal_ = 0;         // the stop signal the walk heard of
  std::string lockLost_;       // what changed under the store's lock
  bool connectWhenShown_ = false;
  bool connecting_ = false;
  // An Accept ran since the last load or kind button: a second one does
  // nothing until another file is loaded.
  bool accepted_ = false;
  std::string lastAccept_;
  std::string note_;
  // The Accept that works now: its file, how far it is, when it began.
  struct Work {
    std::string name;
    int done = -1;  // no progress shown yet
    int total = 0;
    double started = 0;
    bool canStop = false;
  };
  std::optional<Work> work_;
  std::function<double()> clock_;
  // The file a click or the unattended walk loaded; released (marker none,
  // nothing to apply) by the finishing step.
  LoadedFile loaded_;
  AppliedJournal journal_;
};

}  // namespace vexilo
