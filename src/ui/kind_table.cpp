#include "ui/kind_table.h"

#include "hostlink/merges.h"
#include "intake/readers.h"
#include "invdb/recipe_explosion.h"
#include "output/exe_install.h"
#include "output/fds_handoff.h"
#include "output/host_change.h"

namespace vexilo {

namespace {

void LoadPlu(Run& run) { ReadPluFile(run); }
void LoadGiv(Run& run) { ReadGivFile(run); }
void LoadFds(Run& run) { ReadFdsFile(run); }

// Scale maintenance: the host-change file is written as soon as the GIV file
// is read, from the rows just put up (the apply count tells the writer how
// many). When it cannot be written the file stays waiting, so that the next
// run writes it again.
void LoadForScales(Run& run) {
  if (ReadGivFile(run) >= 1 && !WriteHostChangeFile(run)) run.state.heldBecause = "the host-change file was not written";
}

constexpr ArchivePolicy kNotKept{};

}  // namespace

const std::array<KindBehaviour, kKindCount>& KindTable() {
  static const std::array<KindBehaviour, kKindCount> table = {{
      {MaintenanceKind::FDN, nullptr, LoadPlu, 0, MergePluToHost, false, true,
       {ArchiveFamily::CsvGenerations, &StorePaths::pluDir, "FDN_Maintenance", "FDN_Maintenance.csv"}, false,
       true, true},
      {MaintenanceKind::PRS, nullptr, nullptr, 1, MergePresetRecords, true, true,
       {ArchiveFamily::ReinstatedGenerations, &StorePaths::binDir, "PRS_BIN", "PRS_BIN.000"}, false, false, false},
      {MaintenanceKind::EXE, nullptr, nullptr, 1, InstallExecutable, true, false,
       {ArchiveFamily::ByName, &StorePaths::exeDir, nullptr, nullptr}, false, false, false},
      {MaintenanceKind::GIV, SetupGivColumns, LoadGiv, 1, MergeGivToHost, false, true, kNotKept, true, false, false},
      {MaintenanceKind::FDS, SetupInventoryColumns, LoadFds, 0, ApplyFdsMaintenance, false, false,
       {ArchiveFamily::CsvGenerations, &StorePaths::fdsDir, "FDS_Maintenance", nullptr}, true, false, false},
      {MaintenanceKind::EXP, nullptr, nullptr, 1, ApplyRecipeExplosion, true, false,
       {ArchiveFamily::CopiedGenerations, &StorePaths::expDir, nullptr, nullptr}, false, false, false},
      {MaintenanceKind::PLM, SetupGivColumns, LoadForScales, 1, ShowHostChangeFile, false, false, kNotKept, true,
       false, false},
  }};
  return table;
}

const KindBehaviour& Behaviour(MaintenanceKind kind) {
  return KindTable()[static_cast<std::size_t>(Index(kind))];
}

}  // namespace vexilo
