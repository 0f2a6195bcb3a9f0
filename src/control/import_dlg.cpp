// The run controller's switchboard: the dialog's start and its handlers.
// Decides which file is loaded, applied, archived and consumed; the kind
// table says how for each kind, the processors do the work, the view shows
// it. The unattended driver is in unattended.cpp.
#include "control/import_dlg.h"

#include "control/accept_checks.h"
#include "control/finishing.h"
#include "control/journal_steps.h"
#include "control/kind_table.h"
#include "hostlink/connect.h"
#include "intake/file_lists.h"
#include "intake/readers.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace vexilo {

CImportDlg::CImportDlg(View& view, const std::string& commandLine)
    : run_(view), commandLine_(ParseCommandLine(commandLine)) {}

CImportDlg::~CImportDlg() = default;

void CImportDlg::OnInitDialog() {
  RunState& s = run_.state;
  run_.link.reset();
  s.hostPort = platform::HostLinkPort();
  s.terminalAddress = 69;

  s.computerName = platform::ComputerName();
  // A token longer than 31 characters never gets this far (the command line
  // is refused); here it would leave the host name empty.
  s.hostName = commandLine_.hostName;

  run_.view.ShowEditBox(false);
  ResetKinds();

  run_.paths = ComputeStorePaths(s.hostName, s.computerName);
  CreateStoreDirectories(run_.paths);
  journal_ = AppliedJournal(run_.paths.storeRoot + "\\vexilo-journal.jsonl", JournalRunId());

  s.unattended = commandLine_.anySwitch;
  loaded_.marker = s.unattended ? SourceMarker::Inbound : SourceMarker::Archive;

  // The dialog opens the link at once; an unattended run only when a kind
  // that needs it has a file to apply.
  if (!s.unattended && !connectWhenShown_) ConnectHost(run_);

  SetupPluColumns(run_);
  SetupFileListColumns(run_, run_.archive);
  SetupFileListColumns(run_, run_.inbound);

  RunUnattended();

  if (s.unattended) {
    run_.view.EndDialog(kIdOk);
  } else {
    InteractiveStart();
  }
}

void CImportDlg::ResetKinds() {
  run_.state.current.fill(false);
  run_.view.ShowEditBox(false);
}

void CImportDlg::SelectKind(MaintenanceKind kind) {
  const KindBehaviour& behaviour = Behaviour(kind);
  if (behaviour.startView) {
    SetupPluColumns(run_);
  } else if (!run_.state.unattended) {
    // The operator sees the new kind's columns at once, not the last kind's
    // until a file is loaded.
    if (behaviour.load == nullptr) {
      SetupFileSummaryColumns(run_);
    } else if (behaviour.columns != nullptr) {
      behaviour.columns(run_);
    }
  }
  accepted_ = false;
  note_.clear();
  ResetKinds();
  run_.state.SetCurrent(kind, true);
  run_.detail.DeleteAllRows();
  run_.archive.DeleteAllRows();
  run_.inbound.DeleteAllRows();
  // The kind's archived files count as ready to apply, as at start.
  loaded_.records += ListArchiveFiles(run_);
  ListInboundFiles(run_);
  // A summary kind applies the file its summary row names, and the list has
  // just been emptied.
  if (behaviour.load == nullptr) loaded_.name = run_.detail.CellText(0, 0);
  run_.view.ListsChanged();
}

int CImportDlg::OnFileRowClick(CSortListCtrl& list) {
  RunState& s = run_.state;
  // A load that writes (the scales' file) waits for no other run: the
  // operator is told and nothing is loaded.
  bool writes = false;
  for (const KindBehaviour& kind : KindTable())
    writes = writes || (s.IsCurrent(kind.kind) && kind.loadWrites);
  const bool lockHere = writes && !storeLock_.Held();
  if (lockHere && !LockStore(0)) return 0;

  // With no kind current (at the start, or after Accept of a kind other
  // than the start view's) a click loads the file only as the start view's
  // kind, or not at all, and Accept will not apply it: the operator is told.
  bool anyKind = false;
  for (const KindBehaviour& kind : KindTable()) anyKind = anyKind || s.IsCurrent(kind.kind);
  note_ = anyKind || s.unattended ? std::string() : NoKindChosen();

  const bool fromArchive = &list == &run_.archive;
  const int row = list.SelectedRow();
  s.selectedArchiveRow = fromArchive ? row : -1;
  s.selectedInboundRow = fromArchive ? -1 : row;
  loaded_.heldBecause.clear();
  accepted_ = false;

  // Every current kind loads the file in turn; the window's start view loads
  // it as its kind's file too.
  for (const KindBehaviour& kind : KindTable()) {
    if (s.IsCurrent(kind.kind) || (kind.startView && s.fdnView)) {
      loaded_ =
          LoadFile(kind, fromArchive ? SourceMarker::Archive : SourceMarker::Inbound, list, row);
    }
  }
  if (lockHere) storeLock_.Release();
  run_.view.ListsChanged();
  return 0;
}

LoadedFile CImportDlg::LoadFile(const KindBehaviour& kind, SourceMarker marker,
                                const CSortListCtrl& list, int row) {
  // A file that cannot be read leaves the records count as it was.
  LoadedFile file;
  file.marker = marker;
  file.records = loaded_.records;
  file.name = list.CellText(row, 0);
  file.path = SourcePathOf(run_.paths, kind.kind, marker, file.name);
  if (kind.load == nullptr) {
    const std::string dateText(list.CellText(row, 1));
    SetupFileSummaryColumns(run_);
    run_.detail.PutCell(0, 0, file.name);
    run_.detail.PutCell(0, 1, dateText);
  } else {
    if (kind.columns != nullptr) kind.columns(run_);
    kind.load(run_, file);
  }
  if (kind.loadedCount > 0) file.records = kind.loadedCount;
  return file;
}

void CImportDlg::OnAccept() {
  RunState& s = run_.state;
  if (!s.unattended) {
    // An Accept that cannot act says why instead of doing nothing. A
    // second Accept does nothing: the file of the first one is finished (or
    // stays loaded when it must be tried again).
    note_ = WhyAcceptCannotAct();
    if (!note_.empty()) return;
    // Asked before the store's lock is taken: an unattended run must not
    // wait on an operator who thinks it over.
    for (const KindBehaviour& kind : KindTable()) {
      if (s.IsCurrent(kind.kind) && !OlderFilesAllowAccept(kind)) return;
    }
  }
  // The dialog holds the store's lock while Accept runs; an unattended run
  // holds it throughout.
  const bool lockHere = !storeLock_.Held();
  if (lockHere && !LockStore(0)) return;
  for (const KindBehaviour& kind : KindTable()) {
    if (!s.IsCurrent(kind.kind)) continue;
    if (!s.unattended) BeginWork(kind, loaded_.name);
    Accept(kind);
    EndWork();
    accepted_ = true;
    // An operator presses the kind's button again for its next file; the
    // start view's kind stays current and only leaves the start view.
    if (s.unattended) continue;
    if (kind.startView) {
      s.fdnView = false;
    } else {
      s.SetCurrent(kind.kind, false);
      note_ += (note_.empty() ? "" : "; ") + PressAgain(kind.kind);
    }
  }
  if (lockHere) storeLock_.Release();
  run_.view.ListsChanged();
}

void CImportDlg::Accept(const KindBehaviour& kind) {
  RunState& s = run_.state;
  // Unattended, a file read whole is finished even when it held no record
  // (empty, a header alone, no readable line): left where it is, it would
  // hold back every newer file of its kind for ever. The dialog leaves such
  // a file to the operator, as it always did.
  const bool loaded =
      loaded_.Loaded() || (s.unattended && loaded_.FromInbound() && loaded_.readWhole);
  if (kind.needsLoadedFile) {
    if (!loaded) {
      if (!s.unattended) note_ = kNoFileLoaded;
      return;
    }
    // What the summary row names now is what is applied.
    loaded_.name = run_.detail.CellText(0, 0);
    loaded_.path = SourcePathOf(run_.paths, kind.kind, loaded_.marker, loaded_.name);
  }
  // A link that failed at start-up or was lost is tried again, once per
  // Accept, so that an operator can go on once the host is back.
  if (loaded && kind.needsLink && !s.unattended && LinkUnusable(run_) != nullptr) {
    WaitCursor wait(run_.view);
    ConnectHost(run_);
  }
  const std::string name = loaded_.name;
  const bool fromInbound = loaded_.FromInbound();
  const std::string where = fromInbound ? run_.paths.inboundDir + name : std::string();
  const std::string held = loaded_.heldBecause;
  Outcome outcome;
  if (loaded && fromInbound && held.empty()) {
    outcome = AcceptOnce(run_, journal_, kind, loaded_);
  } else {
    outcome = kind.apply(run_, loaded_);
    if (loaded) FinishFile(run_, kind, loaded_, outcome);
  }
  if (s.unattended) return;
  if (!loaded) {
    // The processor has said what it lacked, where it has a message for it.
    note_ = loaded_.marker != SourceMarker::None && !name.empty()
                ? "Accept: " + name + " holds nothing to apply"
                : std::string(kNoFileLoaded);
    return;
  }
  // A held file is kept waiting by the finishing step, whatever its
  // processor did.
  if (!held.empty()) outcome = Outcome::KeepWaiting(held);
  NoteAccept(name, outcome, fromInbound, fromInbound && platform::FileExists(where));
  RefreshArchiveList();
}

void CImportDlg::RefreshArchiveList() {
  // What is there now; a listing after an Accept makes nothing ready to
  // apply.
  run_.archive.DeleteAllRows();
  ListArchiveFiles(run_);
}

void CImportDlg::OnExit() { run_.view.EndDialog(kIdOk); }

void CImportDlg::ConnectAtStart() {
  if (run_.state.unattended) return;
  WaitCursor wait(run_.view);
  connecting_ = true;
  ConnectHost(run_);
  connecting_ = false;
}

void CImportDlg::InteractiveStart() {
  run_.state.fdnView = true;
  loaded_.records += ListArchiveFiles(run_);
  ListInboundFiles(run_);
  run_.view.ListsChanged();
}

bool CImportDlg::LockStore(int waitMs) {
  const std::string lockFile = run_.paths.storeRoot + "\\vexilo.lock";
  switch (storeLock_.Acquire(lockFile, waitMs)) {
    case platform::FileLock::Status::Locked:
      return true;
    case platform::FileLock::Status::NoPlace:
      // No store tree (a share that is not there): nothing can be applied
      // to it, and an unattended run must not pass that off as nothing
      // waiting.
      run_.Message(
          "The store [" + run_.paths.storeRoot + "] cannot be reached.\nNothing was applied.",
          "The directory is not there: check that the store's disk or share is "
          "mounted and that VEXILO_ROOT in /etc/default/vexilo-import names it.");
      return false;
    case platform::FileLock::Status::Busy: {
      // The holder's process id lets store IT see what that run is doing.
      const pid_t holder = storeLock_.HolderPid();
      const std::string process =
          holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string();
      run_.Message("Another run of the importer" + process + " is working on this store ([" +
                       lockFile + "] is locked).\nNothing was applied.",
                   "The other run lets go of the store when it ends, by itself. Accept again "
                   "once it has finished; what it is doing is in journalctl -u vexilo-import.");
      return false;
    }
    case platform::FileLock::Status::Stopped:
      // The unattended driver says what the stop left.
      return false;
    case platform::FileLock::Status::Failed:
      break;
  }
  run_.Message("Could not lock [" + lockFile + "]: " + storeLock_.Error() +
               "\nNothing was applied.");
  return false;
}

int CImportDlg::UnattendedExitStatus() const { return run_.report.Failed() ? 1 : 0; }

std::optional<bool> CImportDlg::LinkUp() const {
  if (run_.state.unattended && !connectTried_) return std::nullopt;
  return LinkUnusable(run_) == nullptr;
}

}  // namespace vexilo
