// The run controller. Decides which file is loaded, applied, archived and
// consumed; the kind table says how for each kind, the processors do the
// work, the view shows it.
#include "control/import_dlg.h"

#include <unistd.h>

#include <ctime>
#include <string_view>

#include "hostlink/connect.h"
#include "intake/file_lists.h"
#include "intake/readers.h"
#include "output/archive.h"
#include "platform/digest.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/paths.h"
#include "platform/stale_temporaries.h"
#include "platform/system.h"
#include "control/finishing.h"
#include "control/kind_table.h"

namespace vexilo {

namespace {

// A run's name in the journal: when it started and its process.
std::string RunId() {
  return platform::FormatUtc(std::time(nullptr), "%Y%m%dT%H%M%SZ") + "-" + std::to_string(::getpid());
}

const char* EventOf(const Outcome& outcome) {
  switch (outcome.status) {
    case Outcome::Status::Applied:
    case Outcome::Status::NothingToApply:
      return "applied";
    case Outcome::Status::Failed:
      return "failed";
    case Outcome::Status::KeepWaiting:
      break;
  }
  return "left-waiting";
}

}  // namespace

CImportDlg::CImportDlg(View& view, std::string commandLine)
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
  journal_ = AppliedJournal(run_.paths.storeRoot + "\\vexilo-journal.jsonl", RunId());

  s.unattended = commandLine_.anySwitch;
  s.marker = s.unattended ? SourceMarker::Inbound : SourceMarker::Archive;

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
  ResetKinds();
  run_.state.SetCurrent(kind, true);
  run_.detail.DeleteAllRows();
  run_.archive.DeleteAllRows();
  run_.inbound.DeleteAllRows();
  ListArchiveFiles(run_);
  ListInboundFiles(run_);
  if (behaviour.load == nullptr) run_.state.applyFileName = run_.detail.CellText(0, 0);
  run_.view.ListsChanged();
}

int CImportDlg::OnFileRowClick(CSortListCtrl& list) {
  RunState& s = run_.state;
  // A load that writes (the scales' file) waits for no other run: the
  // operator is told and nothing is loaded.
  bool writes = false;
  for (const KindBehaviour& kind : KindTable()) writes = writes || (s.IsCurrent(kind.kind) && kind.loadWrites);
  const bool lockHere = writes && !storeLock_.Held();
  if (lockHere && !LockStore(0)) return 0;

  const bool fromArchive = &list == &run_.archive;
  const int row = list.SelectedRow();
  s.selectedArchiveRow = fromArchive ? row : -1;
  s.selectedInboundRow = fromArchive ? -1 : row;
  s.heldBecause.clear();
  accepted_ = false;

  // Every current kind loads the file in turn; the window's start view loads
  // it as its kind's file too.
  for (const KindBehaviour& kind : KindTable()) {
    if (s.IsCurrent(kind.kind) || (kind.startView && s.fdnView)) {
      LoadFile(kind, fromArchive ? SourceMarker::Archive : SourceMarker::Inbound, list, row);
    }
  }
  if (lockHere) storeLock_.Release();
  run_.view.ListsChanged();
  return 0;
}

void CImportDlg::LoadFile(const KindBehaviour& kind, SourceMarker marker, const CSortListCtrl& list, int row) {
  RunState& s = run_.state;
  s.marker = marker;
  s.selectedFileName = list.CellText(row, 0);
  if (kind.load == nullptr) {
    const std::string dateText(list.CellText(row, 1));
    SetupFileSummaryColumns(run_);
    run_.detail.PutCell(0, 0, s.selectedFileName);
    run_.detail.PutCell(0, 1, dateText);
  } else {
    if (kind.columns != nullptr) kind.columns(run_);
    kind.load(run_);
  }
  if (kind.loadedCount > 0) s.applyCount = kind.loadedCount;
}

void CImportDlg::OnAccept() {
  RunState& s = run_.state;
  // The dialog holds the store's lock while Accept runs; an unattended run
  // holds it throughout.
  // A second Accept does nothing: the file of the first one is finished
  // (or stays loaded when it must be tried again).
  if (!s.unattended && accepted_ && !FileLoaded()) return;
  const bool lockHere = !storeLock_.Held();
  if (lockHere && !LockStore(0)) return;
  for (const KindBehaviour& kind : KindTable()) {
    if (!s.IsCurrent(kind.kind)) continue;
    Accept(kind);
    accepted_ = true;
    // An operator presses the kind's button again for its next file; the
    // start view's kind stays current and only leaves the start view.
    if (s.unattended) continue;
    if (kind.startView) {
      s.fdnView = false;
    } else {
      s.SetCurrent(kind.kind, false);
    }
  }
  if (lockHere) storeLock_.Release();
  run_.view.ListsChanged();
}

bool CImportDlg::FileLoaded() const {
  const RunState& s = run_.state;
  return s.marker != SourceMarker::None && (s.applyCount > 0 || !s.heldBecause.empty());
}

void CImportDlg::Accept(const KindBehaviour& kind) {
  RunState& s = run_.state;
  const bool loaded = FileLoaded();
  if (kind.needsLoadedFile) {
    if (!loaded) return;
    s.applyFileName = run_.detail.CellText(0, 0);
  }
  // A link that failed at start-up or was lost is tried again, once per
  // Accept, so that an operator can go on once the host is back.
  if (loaded && kind.needsLink && !s.unattended && LinkUnusable(run_) != nullptr) {
    WaitCursor wait(run_.view);
    ConnectHost(run_);
  }
  const std::string name = kind.needsLoadedFile ? s.applyFileName : s.selectedFileName;
  const bool fromInbound = s.marker == SourceMarker::Inbound;
  const std::string where = fromInbound ? run_.paths.inboundDir + name : std::string();
  const std::string held = s.heldBecause;
  Outcome outcome;
  if (loaded && fromInbound && held.empty()) {
    outcome = AcceptOnce(kind);
  } else {
    outcome = kind.apply(run_);
    if (loaded) FinishFile(run_, kind, outcome);
  }
  if (s.unattended || !loaded) return;
  // A held file is kept waiting by the finishing step, whatever its
  // processor did.
  if (!held.empty()) outcome = Outcome::KeepWaiting(held);
  NoteAccept(name, outcome, fromInbound, fromInbound && platform::FileExists(where));
  RefreshArchiveList();
}

namespace {

// 1204 -> "1,204".
std::string Grouped(int n) {
  const std::string digits = std::to_string(n);
  const std::size_t first = n < 0 ? 1 : 0;  // after the sign
  std::string grouped(digits, 0, first);
  for (std::size_t at = first; at < digits.size(); ++at) {
    if (at > first && (digits.size() - at) % 3 == 0) grouped += ',';
    grouped += digits[at];
  }
  return grouped;
}

std::string Records(int n) { return Grouped(n) + (n == 1 ? " record" : " records"); }

}  // namespace

void CImportDlg::NoteAccept(const std::string& name, const Outcome& outcome, bool fromInbound, bool stillThere) {
  std::string text;
  switch (outcome.status) {
    case Outcome::Status::Applied:
      text = name + ": " +
             (outcome.done == outcome.total ? Records(outcome.done)
                                            : Grouped(outcome.done) + " of " + Records(outcome.total)) +
             " applied";
      break;
    case Outcome::Status::NothingToApply:
      text = name + ": nothing to apply" + (outcome.reason.empty() ? "" : " (" + outcome.reason + ")");
      break;
    case Outcome::Status::Failed:
      text = name + " failed: " + outcome.reason;
      break;
    case Outcome::Status::KeepWaiting:
      text = name + (fromInbound ? " stays waiting: " : " not applied: ") + outcome.reason;
      lastAccept_ = text;
      return;
  }
  // Applied, failed or finished, but still in Inbound: a later step failed
  // (its message said which), and the file waits for the next Accept.
  if (stillThere) text += "; it stays waiting in Inbound";
  lastAccept_ = text;
}

void CImportDlg::RefreshArchiveList() {
  // The listing counts its rows into the apply count, which is not what is
  // ready to apply.
  const int applyCount = run_.state.applyCount;
  run_.archive.DeleteAllRows();
  ListArchiveFiles(run_);
  run_.state.applyCount = applyCount;
}

Outcome CImportDlg::AcceptOnce(const KindBehaviour& kind) {
  RunState& s = run_.state;
  const std::string path = run_.paths.inboundDir + s.selectedFileName;
  // The size and time recorded are those of the very file digested. An
  // unattended load has just read the whole file and took its digest on the
  // way; it stands while the path still shows that size and time. Otherwise
  // one open gives all three.
  const RunState::LoadedDigest loaded = std::move(s.loadedDigest);
  s.loadedDigest = {};
  std::string digest;
  platform::FileStatus status;
  if (!loaded.sha256.empty() && loaded.path == path) {
    const auto now = platform::GetStatus(path);
    if (now && now->size == loaded.size && static_cast<std::int64_t>(now->lastWrite) == loaded.lastWrite) {
      digest = loaded.sha256;
      status = *now;
    }
  }
  if (digest.empty() && platform::Sha256HexOfFile(path, digest, &status) != platform::ReadStatus::Ok) {
    // Not readable now: its processor says why, and it stays waiting.
    const Outcome outcome = kind.apply(run_);
    FinishFile(run_, kind, outcome);
    return outcome;
  }
  const FileIdentity file{Info(kind.kind).name, s.selectedFileName, status.size,
                          static_cast<std::int64_t>(status.lastWrite), digest};
  JournalEvent earlier;
  switch (journal_.Lookup(file, earlier)) {
    case AppliedJournal::Past::AppliedNotConsumed: {
      run_.Notice(path + " was applied by a run that ended before consuming it; it is finished now without being applied again.");
      s.sourceFilePath = path;
      const std::string archive = NewestArchivePath(run_, kind.archive);
      const Outcome finished = Outcome::Applied(earlier.records, earlier.of);
      if (FinishFile(run_, kind, finished, file.digest)) {
        Record(file, {"consumed", earlier.records, earlier.of, archive, {}});
      }
      return finished;
    }
    case AppliedJournal::Past::Begun:
      run_.Notice(path + " was being applied by a run that did not finish; it is applied again.");
      break;
    case AppliedJournal::Past::None:
      break;
  }
  // Nothing is applied that the journal does not know of.
  if (!Record(file, {"begin", 0, 0, {}, {}})) return Outcome::KeepWaiting("the store's journal could not be written");
  const Outcome outcome = kind.apply(run_);
  Record(file, {EventOf(outcome), outcome.done, outcome.total, {}, outcome.reason});
  const std::string archive = NewestArchivePath(run_, kind.archive);
  if (FinishFile(run_, kind, outcome)) Record(file, {"consumed", outcome.done, outcome.total, archive, {}});
  return outcome;
}

bool CImportDlg::Record(const FileIdentity& file, const JournalEvent& event) {
  std::string error;
  if (journal_.Append(file, event, error)) return true;
  run_.Problem("Could not write [" + journal_.PathText() + "]: " + error);
  return false;
}

void CImportDlg::OnExit() { run_.view.EndDialog(kIdOk); }

void CImportDlg::ConnectAtStart() {
  if (run_.state.unattended) return;
  WaitCursor wait(run_.view);
  connecting_ = true;
  ConnectHost(run_);
  connecting_ = false;
}

std::string CImportDlg::LinkStatus() const {
  const char* state = "up";
  if (connecting_) {
    state = "connecting";
  } else if (const char* unusable = LinkUnusable(run_)) {
    state = unusable == std::string_view(kLinkLost) ? "lost" : "down";
  }
  return "Host " + LinkTarget(run_.state) + ": link " + state;
}

std::string CImportDlg::LoadedFile() const {
  const RunState& s = run_.state;
  if (!FileLoaded()) return std::string();
  for (const KindBehaviour& kind : KindTable()) {
    if (kind.needsLoadedFile && s.IsCurrent(kind.kind)) return std::string(run_.detail.CellText(0, 0));
  }
  return s.selectedFileName;
}

std::string CImportDlg::StatusLineText() const {
  std::string text = LinkStatus() + "   |   ";
  const std::string loaded = LoadedFile();
  if (loaded.empty()) {
    text += "No file loaded";
  } else {
    text += "Loaded: " + loaded + (run_.state.marker == SourceMarker::Inbound ? " (Inbound)" : " (archive)");
  }
  if (!lastAccept_.empty()) text += "   |   Last Accept: " + lastAccept_;
  return text;
}

void CImportDlg::InteractiveStart() {
  run_.state.fdnView = true;
  ListArchiveFiles(run_);
  ListInboundFiles(run_);
  run_.view.ListsChanged();
}

void CImportDlg::RunUnattended() {
  RunState& s = run_.state;
  if (!s.unattended) return;
  // Another run on this store (a timer and an operator, two timers) would
  // apply the same files twice: wait for it to end, or apply nothing.
  if (!LockStore(platform::LockWaitMilliseconds())) return;
  // Names looked up in a directory that grows with the backlog (the POS
  // directory, the archive directories) read it once for the whole run,
  // not once per file.
  const platform::PathLookupScope lookups;
  RemoveStaleCopies();

  // Every requested kind runs, in kind order, each as if its switch were the
  // only one: its files listed as its button lists them, then each waiting
  // file loaded and accepted.
  for (const KindBehaviour& kind : KindTable()) {
    if (!commandLine_.requested[static_cast<std::size_t>(Index(kind.kind))]) continue;
    SelectKind(kind.kind);
    if (kind.needsLink && run_.inbound.RowCount() > 0) {
      // One connect per run: a host that is down costs its time limit once.
      if (!connectTried_) {
        connectTried_ = true;
        ConnectHost(run_);
      }
      if (const char* unusable = LinkUnusable(run_)) {
        const bool lost = run_.link != nullptr;
        run_.report.Cause("host link to " + LinkHost(s) +
                          (lost ? " lost: " : " absent: ") + Info(kind.kind).name + " files not applied");
        ReportLeftWaiting(kind.kind, unusable);
        continue;
      }
    }
    s.applyCount = 0;  // nothing is ready to apply until a file is loaded
    WalkInbound();
    ReportLeftWaiting(kind.kind, "not applied");
  }
}

// The rows are those of the listing made when the kind was selected: an
// unattended finishing step leaves the list as it is, so row i names the same
// file throughout. The last row is the oldest file. A file that arrives during
// the walk is not in it and waits for the next run.
void CImportDlg::WalkInbound() {
  const int n = run_.inbound.RowCount();
  for (int index = n - 1; index >= 0 && run_.inbound.RowCount() > 0; --index) {
    if (index >= run_.inbound.RowCount()) continue;
    const std::string name(run_.inbound.CellText(index, 0));
    run_.inbound.SetSelectedRow(index);
    OnFileRowClick(run_.inbound);
    OnAccept();
    // In order within a kind: a newer file applied over one left waiting
    // would be undone when the older one is applied by the next run.
    if (platform::FileExists(run_.paths.inboundDir + name)) {
      HoldBackNewerThan(name);
      return;
    }
  }
}

// Listed again first: the walk's rows are as old as the walk.
void CImportDlg::HoldBackNewerThan(const std::string& waiting) {
  run_.inbound.DeleteAllRows();
  ListInboundFiles(run_);
  for (int i = 0; i < run_.inbound.RowCount(); ++i) {
    const std::string name(run_.inbound.CellText(i, 0));
    if (CompareMaintenanceNames(name, waiting) > 0) {
      run_.report.LeftWaiting(run_.paths.inboundDir + name, kWaitingBehind + waiting);
    }
  }
}

// After a kind's step: whatever of that kind still waits in Inbound was not
// applied.
void CImportDlg::ReportLeftWaiting(MaintenanceKind kind, const std::string& why) {
  RunState& s = run_.state;
  s.current.fill(false);
  s.SetCurrent(kind, true);
  run_.inbound.DeleteAllRows();
  ListInboundFiles(run_);
  for (int i = 0; i < run_.inbound.RowCount(); ++i) {
    run_.report.LeftWaiting(run_.paths.inboundDir + std::string(run_.inbound.CellText(i, 0)), why);
  }
  run_.report.KindLeftWaiting(kind, run_.inbound.RowCount());
}

// A run killed in the middle of a copy leaves its temporary file beside the
// target; the run that holds the store next removes it.
void CImportDlg::RemoveStaleCopies() {
  const StorePaths& p = run_.paths;
  for (const std::string& directory : {p.storeRoot + "\\ALLmnt\\", p.pluDir, p.binDir, p.inboundDir, p.exeDir,
                                       p.givDir, p.fdsDir, p.expDir, p.plmDir, p.posRoot}) {
    platform::RemoveStaleTemporaries(directory);
  }
  // The hand-off and the scales' file are always local; for the local store
  // that is the POS directory just cleaned.
  const std::string localPos = std::string(kFdsToolDirectory) + "\\";
  if (localPos != p.posRoot) platform::RemoveStaleTemporaries(localPos);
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
      run_.Message("The store [" + run_.paths.storeRoot + "] cannot be reached.\nNothing was applied.");
      return false;
    case platform::FileLock::Status::Busy:
      run_.Message("Another run of the importer is working on this store ([" + lockFile +
                   "] is locked).\nNothing was applied.");
      return false;
    case platform::FileLock::Status::Failed:
      break;
  }
  run_.Message("Could not lock [" + lockFile + "]: " + storeLock_.Error() + "\nNothing was applied.");
  return false;
}

int CImportDlg::UnattendedExitStatus() const { return run_.report.Failed() ? 1 : 0; }

std::optional<bool> CImportDlg::LinkUp() const {
  if (run_.state.unattended && !connectTried_) return std::nullopt;
  return LinkUnusable(run_) == nullptr;
}

}  // namespace vexilo
