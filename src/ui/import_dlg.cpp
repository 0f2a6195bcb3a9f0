// The run controller. Decides which file is loaded, applied, archived and
// consumed; the processors do the work, the view shows it.
#include "ui/import_dlg.h"

#include "hostlink/connect.h"
#include "hostlink/merges.h"
#include "hostlink/term_link.h"
#include "intake/file_lists.h"
#include "intake/readers.h"
#include "invdb/recipe_explosion.h"
#include "output/archive.h"
#include "output/fds_handoff.h"
#include "output/host_change.h"
#include "platform/file_ops.h"
#include "platform/system.h"

namespace vexilo {

namespace {

// The kinds whose unattended step needs the host link; RunUnattended skips them, with a cause and
// their waiting files reported, when ConnectHost left run_.link empty.
bool NeedsLink(MaintenanceKind kind) {
  return kind == MaintenanceKind::FDN || kind == MaintenanceKind::PRS || kind == MaintenanceKind::GIV;
}

// Records in a binary file of 256-byte records (PRS, EXP), for the summary.
int BinaryRecordCount(const std::string& path) {
  // A file that cannot be read counts 0 records; the size is cut to whole 256-byte records, so a
  // 1000-byte file counts 3.
  const auto status = platform::GetStatus(path);
  return status ? static_cast<int>(status->size / 256) : 0;
}

}  // namespace

CImportDlg::CImportDlg(View& view, std::string commandLine)
    : run_(view), commandLineText_(std::move(commandLine)), commandLine_(ParseCommandLine(commandLineText_)) {}

CImportDlg::~CImportDlg() = default;

bool CImportDlg::OnInitDialog() {
  RunState& s = run_.state;
  // The link starts empty; only ConnectHost below sets it, and RunUnattended takes an empty link
  // for an absent host.
  run_.link.reset();
  s.hostPort = platform::HostLinkPort();
  s.terminalAddress = 69;

  s.computerName = platform::ComputerName();
  // A token longer than 31 characters never gets this far (the command line
  // is refused); here it would leave the host name empty.
  s.hostName = commandLine_.hostName;

  run_.view.ShowEditBox(false);
  ResetKinds();

  // Each requested kind is made current, except PRS, which is only noted in prsRequested;
  // RunUnattended folds that flag back into its list of requested kinds.
  for (const KindInfo& info : Kinds()) {
    if (!commandLine_.requested[static_cast<std::size_t>(Index(info.kind))]) continue;
    if (info.kind == MaintenanceKind::PRS) {
      s.prsRequested = true;
    } else {
      s.SetCurrent(info.kind, true);
    }
  }

  // The store paths are built from both names, so they come only after hostName and computerName
  // are set.
  run_.paths = ComputeStorePaths(s.hostName, s.computerName);
  CreateStoreDirectories(run_.paths);

  // Any switch on the command line makes the run unattended, starting it from Inbound; an
  // interactive run starts from Archive.
  s.unattended = commandLine_.anySwitch;
  s.marker = s.unattended ? SourceMarker::Inbound : SourceMarker::Archive;

  // The link is made before RunUnattended so that its NeedsLink check sees it.
  ConnectHost(run_);

  SetupPluColumns(run_);
  SetupFileListColumns(run_, run_.archive);
  SetupFileListColumns(run_, run_.inbound);

  // Returns at once for an interactive run, so only a run with a switch does its work here, before
  // the dialog would be shown.
  RunUnattended();

  if (s.unattended) {
    run_.view.EndDialog(kIdOk);
  } else {
    InteractiveStart();
  }
  return true;
}

void CImportDlg::ResetKinds() {
  run_.state.current.fill(false);
  run_.state.prsRequested = false;
  run_.view.ShowEditBox(false);
}

// Makes `kind` the only current one and rebuilds the detail, Archive and Inbound lists for it; FDN
// gets its PLU columns first.
void CImportDlg::SelectKind(MaintenanceKind kind) {
  if (kind == MaintenanceKind::FDN) SetupPluColumns(run_);
  ResetKinds();
  run_.state.SetCurrent(kind, true);
  run_.detail.DeleteAllRows();
  run_.archive.DeleteAllRows();
  run_.inbound.DeleteAllRows();
  ListArchiveFiles(run_);
  ListInboundFiles(run_);
  if (kind == MaintenanceKind::PRS || kind == MaintenanceKind::EXE || kind == MaintenanceKind::EXP) {
    // For the kinds shown as a summary row, the file to apply is read from the detail list's first
    // cell as the listings left it.
    run_.state.applyFileName = run_.detail.CellText(0, 0);
  }
  run_.view.ListsChanged();
}

int CImportDlg::OnFileRowClick(CSortListCtrl& list) {
  RunState& s = run_.state;
  SourceMarker marker;
  int row;
  // A click in one list clears the selection recorded for the other, and the marker records which
  // list the file came from, so the Accept that follows knows whether to consume it.
  if (&list == &run_.archive) {
    s.selectedInboundRow = -1;
    s.selectedArchiveRow = list.SelectedRow();
    row = s.selectedArchiveRow;
    marker = SourceMarker::Archive;
  } else {
    s.selectedArchiveRow = -1;
    s.selectedInboundRow = list.SelectedRow();
    row = s.selectedInboundRow;
    marker = SourceMarker::Inbound;
  }
  // A new selection starts free to be consumed; AcceptFdn sets holdSource when a copy fails.
  s.holdSource = false;

  // PRS, EXE and EXP show only a one-row summary (name and date), and the file counts as one to
  // apply.
  auto summaryRow = [&]() {
    s.marker = marker;
    s.selectedFileName = list.CellText(row, 0);
    const std::string dateText = list.CellText(row, 1);
    SetupFileSummaryColumns(run_);
    run_.detail.PutCell(0, 0, s.selectedFileName);
    run_.detail.PutCell(0, 1, dateText);
    s.applyCount = 1;
  };

  // FDN loads while its view is on even when FDN is not current; the kind checks are separate ifs,
  // so each current kind handles the same click.
  if (s.fdnView || s.IsCurrent(MaintenanceKind::FDN)) {
    s.marker = marker;
    s.selectedFileName = list.CellText(row, 0);
    ReadPluFile(run_);
  }
  if (s.IsCurrent(MaintenanceKind::PRS)) summaryRow();
  if (s.IsCurrent(MaintenanceKind::EXE)) summaryRow();
  if (s.IsCurrent(MaintenanceKind::GIV)) {
    s.marker = marker;
    s.selectedFileName = list.CellText(row, 0);
    SetupGivColumns(run_);
    ReadGivFile(run_);
    s.applyCount = 1;
  }
  if (s.IsCurrent(MaintenanceKind::FDS)) {
    s.marker = marker;
    s.selectedFileName = list.CellText(row, 0);
    SetupInventoryColumns(run_);
    ReadFdsFile(run_);
  }
  if (s.IsCurrent(MaintenanceKind::EXP)) summaryRow();
  if (s.IsCurrent(MaintenanceKind::PLM)) {
    s.marker = marker;
    s.selectedFileName = list.CellText(row, 0);
    SetupGivColumns(run_);
    // The host-change file is written only when the reader returns at least one row, yet
    // applyCount is 1 either way, so Accept still consumes the file.
    if (ReadGivFile(run_) >= 1) WriteHostChangeFile(run_);
    s.applyCount = 1;
  }
  run_.view.ListsChanged();
  return 0;
}

// Runs the Accept of every current kind in kind order; an interactive run then clears each kind it
// handled, except FDN, which only leaves its view.
void CImportDlg::OnAccept() {
  RunState& s = run_.state;
  if (s.IsCurrent(MaintenanceKind::FDN)) {
    AcceptFdn();
    if (!s.unattended) s.fdnView = false;  // FDN itself stays current
  }
  if (s.IsCurrent(MaintenanceKind::PRS)) {
    AcceptPrs();
    if (!s.unattended) s.SetCurrent(MaintenanceKind::PRS, false);
  }
  if (s.IsCurrent(MaintenanceKind::EXE)) {
    AcceptExe();
    if (!s.unattended) s.SetCurrent(MaintenanceKind::EXE, false);
  }
  if (s.IsCurrent(MaintenanceKind::GIV)) {
    AcceptGiv();
    if (!s.unattended) s.SetCurrent(MaintenanceKind::GIV, false);
  }
  if (s.IsCurrent(MaintenanceKind::FDS)) {
    AcceptFds();
    if (!s.unattended) s.SetCurrent(MaintenanceKind::FDS, false);
  }
  if (s.IsCurrent(MaintenanceKind::EXP)) {
    AcceptExp();
    if (!s.unattended) s.SetCurrent(MaintenanceKind::EXP, false);
  }
  if (s.IsCurrent(MaintenanceKind::PLM)) {
    AcceptPlm();
    if (!s.unattended) s.SetCurrent(MaintenanceKind::PLM, false);
  }
  run_.view.ListsChanged();
}

void CImportDlg::OnExit() { run_.view.EndDialog(kIdOk); }

void CImportDlg::AcceptFdn() {
  RunState& s = run_.state;
  // Counting messages before the merge lets the empty-apply case below tell a merge that reported
  // a refusal from a file with no PLU rows.
  const int messagesBefore = run_.report.MessagesShown();
  // When the merge returns 0 the file is neither copied, consumed nor reported.
  if (MergePluToHost(run_) == 0) return;
  // Nothing was applied: the file is neither archived nor consumed, and stays
  // loaded so that Accept can try again. Either the host took none of its
  // records (the merge has said so), or no row holds a PLU number to apply.
  if (s.applyCount <= 0) {
    if (s.unattended && s.marker == SourceMarker::Inbound) {
      run_.report.LeftWaiting(s.sourceFilePath, run_.report.MessagesShown() != messagesBefore
                                                    ? "no PLU record reached the host"
                                                    : "no row holds a PLU number to apply");
    }
    return;
  }

  // The source is copied to PLUmnt, the backups there rotated, then copied to ALLmnt; each step
  // runs only when the one before succeeded.
  const std::string pluCopy = run_.paths.storeRoot + "\\PLUmnt\\FDN_Maintenance.csv";
  const std::string allCopy = run_.paths.storeRoot + "\\ALLmnt\\FDN_Maintenance.csv";
  bool safe = true;
  if (const auto r = platform::CopyFile(s.sourceFilePath, pluCopy); !r) {
    run_.Message("Could not copy [" + s.sourceFilePath + "] to [" + pluCopy + "]: " + r.error);
    safe = false;
  }
  if (safe && !RotateCsvBackups(run_, pluCopy)) safe = false;
  if (safe) {
    if (const auto r = platform::CopyFile(s.sourceFilePath, allCopy); !r) {
      run_.Message("Could not copy [" + s.sourceFilePath + "] to [" + allCopy + "]: " + r.error);
      safe = false;
    }
  }
  // holdSource makes ConsumeOrRelease keep the file in Inbound and report it waiting instead of
  // deleting it.
  if (!safe) s.holdSource = true;
  ConsumeOrRelease(MaintenanceKind::FDN);
}

// Either source works; the name comes from the summary row. No ConsumeOrRelease follows, so marker
// and applyCount are left as they were.
void CImportDlg::AcceptPrs() {
  RunState& s = run_.state;
  if ((s.marker == SourceMarker::Inbound || s.marker == SourceMarker::Archive) && s.applyCount > 0) {
    s.applyFileName = run_.detail.CellText(0, 0);
    MergePresetRecords(run_);
  }
}

void CImportDlg::AcceptExe() {
  RunState& s = run_.state;
  const StorePaths& p = run_.paths;
  // From Inbound the file is installed under posRoot, archived in exeDir, then deleted; a failed
  // stage stops the later ones, so the file is never deleted before it exists in both places.
  if (s.marker == SourceMarker::Inbound && s.applyCount > 0) {
    s.applyFileName = run_.detail.CellText(0, 0);
    const std::string target = p.posRoot + s.applyFileName;
    const std::string waiting = p.inboundDir + s.applyFileName;
    const std::string archived = p.exeDir + s.applyFileName;
    if (!s.applyFileName.empty() && platform::FileExists(waiting)) {
      // The waiting file is removed only once it is installed and archived.
      const auto installed = platform::CopyFile(waiting, target);
      if (!installed) {
        run_.Message("Could not copy [" + waiting + "] to [" + target + "]: " + installed.error);
        if (s.unattended) run_.report.LeftWaiting(waiting, "not installed");
      } else if (const auto kept = platform::CopyFile(waiting, archived); !kept) {
        run_.Message("Could not copy [" + waiting + "] to [" + archived + "]: " + kept.error);
        if (s.unattended) run_.report.LeftWaiting(waiting, "not archived");
      } else if (!platform::DeleteFile(waiting)) {
        run_.Message("Could not delete [" + waiting + "]");
      } else {
        // Only a file installed, archived and deleted counts as applied; a failed delete leaves it
        // for ReportLeftWaiting to find.
        run_.report.Applied(MaintenanceKind::EXE, s.applyFileName, 1);
      }
      // The lists are rebuilt and applyCount zeroed whatever the outcome, so a second Accept does
      // nothing until a file is chosen again.
      run_.detail.DeleteAllRows();
      run_.inbound.DeleteAllRows();
      ListInboundFiles(run_);
      s.applyCount = 0;
    }
  } else if (s.marker == SourceMarker::Archive && s.applyCount > 0) {
    s.applyFileName = run_.detail.CellText(0, 0);
    const std::string target = p.posRoot + s.applyFileName;
    const std::string archived = p.exeDir + s.applyFileName;
    if (!s.applyFileName.empty() && platform::FileExists(archived)) {
      if (const auto r = platform::CopyFile(archived, target); !r) {
        run_.Message("Could not copy [" + archived + "] to [" + target + "]: " + r.error);
      }
      run_.detail.DeleteAllRows();
      ListArchiveFiles(run_);
      s.applyCount = 0;
    }
  }
}

void CImportDlg::AcceptGiv() {
  // ConsumeOrRelease acts only when applyCount is above 0, so a GIV file that loaded nothing is
  // left alone.
  MergeGivToHost(run_);
  ConsumeOrRelease(MaintenanceKind::GIV);
}

void CImportDlg::AcceptFds() {
  RunState& s = run_.state;
  // A file with data rows is handed off, also when it holds a single one
  // (its reader counts it like a header-only file).
  const std::size_t causesBefore = run_.report.Causes().size();
  // applyCount 3 hands off; applyCount 1 with 1 detail row hands off; applyCount 1 with 0 detail
  // rows is skipped but still consumed below.
  if (s.applyCount > 1 || (s.applyCount == 1 && run_.detail.RowCount() == 1)) ApplyFdsMaintenance(run_);
  // A tool run that did not succeed still archives and consumes the file, but
  // it is not reported as applied.
  const bool toolFailed = run_.report.Causes().size() != causesBefore;
  ConsumeOrRelease(MaintenanceKind::FDS, !toolFailed);
}

// Like AcceptPrs: no ConsumeOrRelease follows, so state is left as it was.
void CImportDlg::AcceptExp() {
  RunState& s = run_.state;
  if ((s.marker == SourceMarker::Inbound || s.marker == SourceMarker::Archive) && s.applyCount > 0) {
    s.applyFileName = run_.detail.CellText(0, 0);
    ApplyRecipeExplosion(run_);
  }
}

void CImportDlg::AcceptPlm() {
  // Shows the host-change file written when the GIV file was loaded, then consumes the source.
  ShowHostChangeFile(run_);
  ConsumeOrRelease(MaintenanceKind::PLM);
}

// Touches only a file with something to apply (applyCount above 0); marker, count and hold flag
// are reset in either branch, so a repeated Accept does nothing.
void CImportDlg::ConsumeOrRelease(MaintenanceKind kind, bool applied) {
  RunState& s = run_.state;
  if (s.marker == SourceMarker::Inbound && s.applyCount > 0) {
    // FDN counts the records its merge applied (applyCount); other kinds count detail rows, so a
    // file loaded as 12 rows reports 12.
    const int records = kind == MaintenanceKind::FDN ? s.applyCount : run_.detail.RowCount();
    if (s.holdSource) {
      // Not safe elsewhere, or not applied: the file stays waiting.
      if (s.unattended) run_.report.LeftWaiting(s.sourceFilePath, "not applied");
    } else if (platform::DeleteFile(s.sourceFilePath) && applied) {
      run_.report.Applied(kind, s.selectedFileName, records);
    }
    s.marker = SourceMarker::None;
    s.applyCount = 0;
    s.holdSource = false;
    run_.detail.DeleteAllRows();
    run_.inbound.DeleteAllRows();
    ListInboundFiles(run_);
  }
  // Runs only when the Inbound branch did not, since that branch sets the marker to None; an
  // Archive file is kept and only the state is reset.
  if (s.marker == SourceMarker::Archive && s.applyCount > 0) {
    s.marker = SourceMarker::None;
    s.applyCount = 0;
    s.holdSource = false;
    run_.detail.DeleteAllRows();
  }
}

void CImportDlg::InteractiveStart() {
  // Opens in the FDN view with PRS off and both file lists filled.
  run_.state.fdnView = true;
  run_.state.SetCurrent(MaintenanceKind::PRS, false);
  ListArchiveFiles(run_);
  ListInboundFiles(run_);
  run_.view.ListsChanged();
}

void CImportDlg::RunUnattended() {
  RunState& s = run_.state;
  if (!s.unattended) return;

  // Copied before the loop because each pass clears current; OnInitDialog filled it from the
  // command line.
  std::array<bool, kKindCount> requested = s.current;
  // PRS was never made current, so its request comes from prsRequested.
  requested[static_cast<std::size_t>(Index(MaintenanceKind::PRS))] = s.prsRequested;

  // Every requested kind runs, in kind order, each as if its switch were the
  // only one.
  for (const KindInfo& info : Kinds()) {
    if (!requested[static_cast<std::size_t>(Index(info.kind))]) continue;
    // Clearing current and prsRequested leaves only this kind active during its pass.
    s.current.fill(false);
    s.prsRequested = info.kind == MaintenanceKind::PRS;
    if (info.kind != MaintenanceKind::PRS) s.SetCurrent(info.kind, true);

    // Without the link the kind is skipped; the flag makes UnattendedExitStatus return 1 even when
    // the report records no failure.
    if (NeedsLink(info.kind) && !run_.link) {
      linkAbsentWhenNeeded_ = true;
      run_.report.Cause(std::string("host link to ") + (s.hostName.empty() ? "127.0.0.1" : s.hostName) +
                        " absent: " + info.name + " files not applied");
      ReportLeftWaiting(info.kind);
      continue;
    }
    UnattendedStep(info.kind);
    ReportLeftWaiting(info.kind);
  }
}

// Always returns true.
bool CImportDlg::UnattendedStep(MaintenanceKind kind) {
  RunState& s = run_.state;
  // Each step starts as a run with its switch alone would: an empty Inbound
  // file list (a listing that finds nothing keeps the rows it had, and those
  // would be another kind's files) and nothing counted as ready to apply.
  run_.inbound.DeleteAllRows();
  s.applyCount = 0;
  // FDN lists Inbound under its own view; the summary kinds and PLM go through SelectKind as a
  // choice of kind would; GIV and FDS list Inbound with their kind current.
  switch (kind) {
    case MaintenanceKind::FDN:
      s.fdnView = true;
      s.SetCurrent(MaintenanceKind::FDN, true);
      s.SetCurrent(MaintenanceKind::PRS, false);
      ListInboundFiles(run_);
      break;
    case MaintenanceKind::PRS:
    case MaintenanceKind::EXE:
    case MaintenanceKind::EXP:
    case MaintenanceKind::PLM:
      s.fdnView = false;
      SelectKind(kind);
      // SelectKind's ResetKinds cleared prsRequested, so it is set again for PRS.
      if (kind == MaintenanceKind::PRS) s.prsRequested = true;
      break;
    case MaintenanceKind::GIV:
    case MaintenanceKind::FDS:
      s.fdnView = false;
      s.SetCurrent(MaintenanceKind::PRS, false);
      ListInboundFiles(run_);
      break;
  }
  WalkInbound(kind);
  return true;
}

// Takes the Inbound rows from the last to the first, reading each row's name
// when its turn comes: the processors refill the list as they consume files.
void CImportDlg::WalkInbound(MaintenanceKind kind) {
  RunState& s = run_.state;
  // n is read once, while RowCount is read again each pass because Accept rebuilds the list: with
  // 3 files, after row 2 is consumed 2 rows remain and index 1 is still valid; an index past the
  // end is skipped.
  const int n = run_.inbound.RowCount();
  for (int index = n - 1; index >= 0 && run_.inbound.RowCount() > 0; --index) {
    if (index >= run_.inbound.RowCount()) continue;
    const std::string name = run_.inbound.CellText(index, 0);
    // Each file starts as an Inbound source free to be consumed.
    s.marker = SourceMarker::Inbound;
    s.holdSource = false;
    switch (kind) {
      case MaintenanceKind::FDN:
        // Recorded as a click on this Inbound row would, before the PLU reader runs.
        s.selectedArchiveRow = -1;
        s.selectedInboundRow = index;
        s.selectedFileName = name;
        ReadPluFile(run_);
        OnAccept();
        break;
      case MaintenanceKind::PRS: {
        s.applyFileName = name;
        const std::string path = run_.paths.inboundDir + name;
        // Counted before the merge, since the file may be gone afterwards; it is reported applied
        // only when it no longer exists.
        const int records = BinaryRecordCount(path);
        MergePresetRecords(run_);
        if (!platform::GetStatus(path)) run_.report.Applied(kind, name, records);
        break;
      }
      case MaintenanceKind::EXE:
        // EXE has no reader: the summary row a click would write is built here, so AcceptExe finds
        // the name in cell (0, 0).
        s.applyCount = 1;
        s.applyFileName = name;
        run_.detail.DeleteAllRows();
        run_.detail.PutCell(0, 0, name);
        OnAccept();
        break;
      case MaintenanceKind::GIV:
      case MaintenanceKind::FDS:
        s.selectedFileName = name;
        // An empty name ends the walk for the whole kind, not just this row.
        if (name.empty()) return;
        if (kind == MaintenanceKind::GIV) {
          ReadGivFile(run_);
        } else {
          ReadFdsFile(run_);
        }
        OnAccept();
        break;
      case MaintenanceKind::EXP: {
        s.applyFileName = name;
        const std::string path = run_.paths.inboundDir + name;
        // Counted before the explosion for the same reason as PRS; applied only when the file is
        // gone.
        const int records = BinaryRecordCount(path);
        ApplyRecipeExplosion(run_);
        if (!platform::GetStatus(path)) run_.report.Applied(kind, name, records);
        break;
      }
      case MaintenanceKind::PLM:
        // As the operator would: load the GIV file under PLM, which writes
        // the host-change file, then Accept, which shows and consumes it.
        s.selectedFileName = name;
        SetupGivColumns(run_);
        if (ReadGivFile(run_) >= 1) WriteHostChangeFile(run_);
        s.applyCount = 1;
        OnAccept();
        break;
    }
  }
}

// After a kind's step: whatever of that kind still waits in Inbound was not
// applied.
void CImportDlg::ReportLeftWaiting(MaintenanceKind kind) {
  RunState& s = run_.state;
  s.current.fill(false);
  s.SetCurrent(kind, true);
  run_.inbound.DeleteAllRows();
  ListInboundFiles(run_);
  for (int i = 0; i < run_.inbound.RowCount(); ++i) {
    run_.report.LeftWaiting(run_.paths.inboundDir + run_.inbound.CellText(i, 0), "not applied");
  }
}

int CImportDlg::UnattendedExitStatus() const {
  // 1 when the report records a failure or a needed host link was absent, otherwise 0.
  return (run_.report.Failed() || linkAbsentWhenNeeded_) ? 1 : 0;
}

}  // namespace vexilo
