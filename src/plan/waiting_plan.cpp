#include "plan/waiting_plan.h"

#include <set>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "hostlink/connect.h"
#include "intake/file_lists.h"
#include "output/applied_journal.h"
#include "platform/digest.h"
#include "platform/file_status.h"
#include "platform/printable.h"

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

// What the store's journal says an unattended run would do with the file
// before applying it: a file a run applied and did not consume is finished
// without being applied again, one handed to the stock tool without an
// outcome is held for an operator, one a run was applying is applied again.
// Returns false (with the plan's error or note set) when the file would not
// be applied; the journal is only read.
bool JournalLetsApply(const AppliedJournal& journal, MaintenanceKind kind, const std::string& path,
                      FilePlan& plan) {
  std::string digest;
  platform::FileStatus status;
  // A file that cannot be read now is planned, and its plan says why.
  if (platform::Sha256HexOfFile(path, digest, &status) != platform::ReadStatus::Ok) return true;
  const FileIdentity identity{Info(kind).name, plan.file, status.size,
                              static_cast<std::int64_t>(status.lastWrite), digest};
  JournalEvent earlier;
  switch (journal.Lookup(identity, earlier)) {
    case AppliedJournal::Past::None:
      return true;
    case AppliedJournal::Past::Begun:
      plan.note = "a run that did not finish was applying it: it would be applied again";
      return true;
    case AppliedJournal::Past::AppliedNotConsumed:
      plan.note =
          "a run applied it and ended before consuming it: it would be consumed without being "
          "applied again";
      return false;
    case AppliedJournal::Past::HandedOff:
      plan.error =
          "it would be held for an operator: it was " +
          (earlier.cause.empty() ? std::string("handed off, and no outcome of that was recorded")
                                 : earlier.cause);
      return false;
    case AppliedJournal::Past::Unreadable:
      plan.error = "the store's journal [" + journal.PathText() +
                   "] cannot be read: " + journal.ReadError() + "; nothing would be applied";
      return false;
  }
  return true;
}

}  // namespace

int PlanWaitingFiles(Run& run, const std::array<bool, kKindCount>& requested, PlanReport& report) {
  int status = 0;
  bool connectTried = false;
  SetupFileListColumns(run, run.inbound);
  Planner planner(run);
  const AppliedJournal journal(run.paths.storeRoot + "\\vexilo-journal.jsonl", {});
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
    // What no run of the kind will ever take is said, as a run says it.
    for (const platform::PassedOver& entry : UntakenInboundEntries(run.paths, info.kind)) {
      report.Problem(run.paths.inboundDir +
                     platform::PrintableText(entry.name, platform::Unprintable::HexUpper, "\\") +
                     " is never taken: " + entry.why);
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
    // A file left waiting holds the newer files of its kind back, as in an
    // unattended run: they would not be applied either.
    std::string heldBehind;
    for (const std::string& name : names) {
      LoadedFile file;
      file.marker = SourceMarker::Inbound;
      file.name = name;
      file.path = SourcePathOf(run.paths, info.kind, SourceMarker::Inbound, name);
      FilePlan current = PlanOfFile(info.kind, name);
      FilePlan plan = current;
      if (!heldBehind.empty()) {
        plan.error = kWaitingBehind + heldBehind + ", it would not be applied";
      } else if (JournalLetsApply(journal, info.kind, file.path, plan)) {
        const std::string note = plan.note;
        plan = planner.PlanFile(info.kind, file,
                                [&](const PlanChange& change) { report.Change(current, change); });
        plan.note = note;
      }
      report.File(plan);
      if (!plan.error.empty()) {
        status = 1;
        if (heldBehind.empty()) heldBehind = name;
      } else {
        consumed.insert(name);
      }
    }
  }
  return status;
}

}  // namespace vexilo
