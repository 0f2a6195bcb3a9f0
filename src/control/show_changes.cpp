// "Show changes": the plan of the file the operator loaded, for the window's
// table. Like Accept it opens the link again when the kind needs it and it is
// down; unlike Accept it takes no lock and writes nothing.
#include <algorithm>

#include "control/import_dlg.h"
#include "control/kind_table.h"
#include "hostlink/connect.h"
#include "intake/file_lists.h"

namespace vexilo {

CImportDlg::LoadedFilePlan CImportDlg::PlanLoadedFile() {
  LoadedFilePlan result;
  const RunState& s = run_.state;
  const MaintenanceKind kind = ChosenKind(s);
  result.plan.kind = kind;
  result.plan.file = loaded_.name;
  const bool anyCurrent = std::find(s.current.begin(), s.current.end(), true) != s.current.end();
  if ((!anyCurrent && !s.fdnView) || !loaded_.Loaded() || loaded_.name.empty()) {
    result.plan.error = "no file is loaded";
    return result;
  }
  if (Behaviour(kind).needsLink && LinkUnusable(run_) != nullptr) ConnectHost(run_);
  Planner planner(run_);
  result.plan = planner.PlanFile(
      kind, loaded_, [&result](const PlanChange& change) { result.changes.push_back(change); });
  return result;
}

}  // namespace vexilo
