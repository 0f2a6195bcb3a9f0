// The unattended driver: a run started with kind switches walks the
// requested kinds in kind order and, within a kind, the waiting files oldest
// first, loading and accepting each as an operator would. It holds the
// store's lock for the whole run, and stops a kind at the first file that has
// to wait, so that a newer file never lands on top of an older one.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "control/import_dlg.h"
#include "control/kind_table.h"
#include "hostlink/connect.h"
#include "intake/file_lists.h"
#include "platform/file_status.h"
#include "platform/paths.h"
#include "platform/printable.h"
#include "platform/stale_temporaries.h"
#include "platform/system.h"

namespace vexilo {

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
        run_.report.Cause("host link to " + LinkHost(s) + (lost ? " lost: " : " absent: ") +
                          Info(kind.kind).name + " files not applied");
        ReportLeftWaiting(kind.kind, unusable);
        continue;
      }
    }
    loaded_.records = 0;  // nothing is ready to apply until a file is loaded
    const std::vector<std::string> walked = WalkInbound();
    ReportLeftWaiting(kind.kind, "not applied: see the lines above", walked);
  }
}

// The rows are those of the listing made when the kind was selected: an
// unattended finishing step leaves the list as it is, so row i names the same
// file throughout. The last row is the oldest file. A file that arrives during
// the walk is not in it and waits for the next run.
std::vector<std::string> CImportDlg::WalkInbound() {
  const int n = run_.inbound.RowCount();
  std::vector<std::string> walked;
  walked.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) walked.emplace_back(run_.inbound.CellText(i, 0));
  for (int index = n - 1; index >= 0 && run_.inbound.RowCount() > 0; --index) {
    if (index >= run_.inbound.RowCount()) continue;
    const std::string name(run_.inbound.CellText(index, 0));
    run_.inbound.SetSelectedRow(index);
    OnFileRowClick(run_.inbound);
    OnAccept();
    // In order within a kind: a newer file applied over one left waiting
    // would be undone when the older one is applied by the next run. A file
    // whose status cannot be read may well be there still: it holds back too.
    std::string unknown;
    if (!platform::SurelyAbsent(run_.paths.inboundDir + name, unknown)) {
      HoldBackNewerThan(name);
      return walked;
    }
  }
  return walked;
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
void CImportDlg::ReportLeftWaiting(MaintenanceKind kind, const std::string& why,
                                   const std::vector<std::string>& walked) {
  RunState& s = run_.state;
  s.current.fill(false);
  s.SetCurrent(kind, true);
  run_.inbound.DeleteAllRows();
  ListInboundFiles(run_);
  for (int i = 0; i < run_.inbound.RowCount(); ++i) {
    const std::string name(run_.inbound.CellText(i, 0));
    // A file the walk never listed came while it went on.
    const bool arrived =
        !walked.empty() && std::find(walked.begin(), walked.end(), name) == walked.end();
    run_.report.LeftWaiting(run_.paths.inboundDir + name, arrived ? kArrivedDuringTheRun : why);
  }
  // What no run of this kind will ever take sits there until somebody moves
  // or renames it: said once a run, by its name with every byte visible.
  for (const platform::PassedOver& entry : UntakenInboundEntries(run_.paths, kind)) {
    run_.report.LeftWaiting(
        run_.paths.inboundDir +
            platform::PrintableText(entry.name, platform::Unprintable::HexUpper, "\\"),
        entry.why);
  }
  run_.report.KindLeftWaiting(kind, run_.inbound.RowCount());
}

// A run killed in the middle of a copy leaves its temporary file beside the
// target; the run that holds the store next removes it.
void CImportDlg::RemoveStaleCopies() {
  const StorePaths& p = run_.paths;
  for (const std::string& directory :
       {p.storeRoot + "\\ALLmnt\\", p.pluDir, p.binDir, p.inboundDir, p.exeDir, p.givDir, p.fdsDir,
        p.expDir, p.plmDir, p.posRoot}) {
    platform::RemoveStaleTemporaries(directory);
  }
  // The hand-off and the scales' file are always local; for the local store
  // that is the POS directory just cleaned.
  const std::string localPos = std::string(kFdsToolDirectory) + "\\";
  if (localPos != p.posRoot) platform::RemoveStaleTemporaries(localPos);
}

}  // namespace vexilo
