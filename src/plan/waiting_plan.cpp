#include "plan/waiting_plan.h"

#include <set>
#include <string>
#include <vector>

#include "hostlink/connect.h"
#include "intake/file_lists.h"

namespace vexilo {

namespace {

bool NeedsLink(MaintenanceKind kind) {
  return kind == MaintenanceKind::FDN || kind == MaintenanceKind::PRS ||
         kind == MaintenanceKind::GIV;
}

// The kind's waiting files in the order an unattended run takes them: its
// Inbound list (newest first) from the last row to the first.
std::vector<std::string> WaitingFiles(Run& run, MaintenanceKind kind) {
  run.state.current.fill(false);
  run.state.SetCurrent(kind, true);
  run.inbound.DeleteAllRows();
  ListInboundFiles(run);
  std::vector<std::string> names;
  for (int row = run.inbound.RowCount() - 1; row >= 0; --row)
    names.emplace_back(run.inbound.CellText(row, 0));
  run.inbound.DeleteAllRows();
  return names;
}

}  // namespace

int PlanWaitingFiles(Run& run, const std::array<bool, kKindCount>& requested, PlanReport& report) {
  int status = 0;
  bool connectTried = false;
  SetupFileListColumns(run, run.inbound);
  Planner planner(run);
  // A file an earlier kind would consume is gone before a later kind of the
  // same pattern lists its files (GIV before PLM).
  std::set<std::string> consumed;
  for (const KindInfo& info : Kinds()) {
    if (!requested[static_cast<std::size_t>(Index(info.kind))]) continue;
    const std::size_t causes = run.report.Causes().size();
    std::vector<std::string> names = WaitingFiles(run, info.kind);
    for (std::size_t i = causes; i < run.report.Causes().size(); ++i) {
      report.Problem(run.report.Causes()[i]);
      status = 1;
    }
    std::erase_if(names, [&consumed](const std::string& name) { return consumed.contains(name); });
    if (names.empty()) {
      report.NothingWaiting(info.kind);
      continue;
    }
    if (NeedsLink(info.kind) && !connectTried) {
      connectTried = true;
      ConnectHost(run);
    }
    for (const std::string& name : names) {
      LoadedFile file;
      file.marker = SourceMarker::Inbound;
      file.name = name;
      file.path = SourcePathOf(run.paths, info.kind, SourceMarker::Inbound, name);
      FilePlan current = PlanOfFile(info.kind, name);
      const FilePlan plan = planner.PlanFile(
          info.kind, file, [&](const PlanChange& change) { report.Change(current, change); });
      report.File(plan);
      if (!plan.error.empty()) {
        status = 1;
      } else {
        consumed.insert(name);
      }
    }
  }
  return status;
}

}  // namespace vexilo
