// The checks the window's Accept makes before it applies anything: whether
// there is anything to act on, and whether an older file of the kind still
// waits (a newer file applied first would later be overwritten by the older
// one). Also the start and stop of the work an Accept does, which the status
// line tells. An unattended run makes none of these checks: it takes every
// kind's files oldest first by itself.
#include "control/accept_checks.h"

#include <chrono>

#include "control/import_dlg.h"
#include "control/kind_table.h"
#include "intake/file_lists.h"
#include "platform/text_case.h"

namespace vexilo {

std::string NoKindChosen() {
  return "No kind chosen: Accept applies nothing until a kind button (PLU Mnt, Preset Records "
         "Mnt, ...) is pressed";
}

std::string PressAgain(MaintenanceKind kind) {
  const KindInfo& info = Info(kind);
  return std::string("Press ") + info.buttonCaption + " again for the next " + info.name + " file";
}

std::string_view GenerationOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot);
}

bool SameFamily(std::string_view a, std::string_view b) {
  const std::size_t dotA = a.rfind('.');
  const std::size_t dotB = b.rfind('.');
  if (dotA == std::string_view::npos || dotB == std::string_view::npos) return false;
  return platform::EqualIgnoringCase(a.substr(0, dotA), b.substr(0, dotB));
}

std::string CImportDlg::WhyAcceptCannotAct() const {
  const RunState& s = run_.state;
  bool anyKind = false;
  for (const KindBehaviour& kind : KindTable()) anyKind = anyKind || s.IsCurrent(kind.kind);
  if (!anyKind) return NoKindChosen();
  if (loaded_.Loaded()) return {};
  if (accepted_) return kNoFileLoaded;
  // Kinds that apply only a loaded file would do nothing; the others run
  // their processor, which has its own word for an empty list.
  for (const KindBehaviour& kind : KindTable()) {
    if (s.IsCurrent(kind.kind) && !kind.needsLoadedFile) return {};
  }
  return kNoFileLoaded;
}

bool CImportDlg::OlderFilesAllowAccept(const KindBehaviour& kind) {
  if (!loaded_.Loaded() || !loaded_.FromInbound()) return true;
  // A summary kind applies the file its summary row names.
  const std::string name =
      kind.needsLoadedFile ? std::string(run_.detail.CellText(0, 0)) : loaded_.name;
  if (name.empty()) return true;
  // What waits now, not what waited when the list was filled.
  run_.inbound.DeleteAllRows();
  ListInboundFiles(run_);
  run_.view.ListsChanged();
  std::string oldest;
  for (int i = 0; i < run_.inbound.RowCount(); ++i) {
    const std::string waiting(run_.inbound.CellText(i, 0));
    if (!SameFamily(waiting, name) || CompareMaintenanceNames(waiting, name) >= 0) continue;
    if (oldest.empty() || CompareMaintenanceNames(waiting, oldest) < 0) oldest = waiting;
  }
  if (oldest.empty()) return true;
  const std::string newer(GenerationOf(name));
  const std::string older(GenerationOf(oldest));
  if (run_.view.AskYesNo(oldest + " is older and still waiting; applying " + newer +
                         " first means " + older + " would later overwrite it. Apply " + newer +
                         " anyway?")) {
    return true;
  }
  note_ = name + " not applied: " + oldest + " is older and still waiting";
  return false;
}

void CImportDlg::BeginWork(const KindBehaviour& kind, const std::string& name) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  run_.stopRequested = false;
  work_ = Work{.name = name, .started = clock_(), .canStop = kind.stopsBetweenRecords};
}

void CImportDlg::NoteProgress(int done, int total) {
  if (!work_) return;
  work_->done = done;
  work_->total = total;
}

void CImportDlg::RequestStop() {
  if (WorkCanStop() && !run_.state.unattended) run_.stopRequested = true;
}

}  // namespace vexilo
