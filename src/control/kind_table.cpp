#include "control/kind_table.h"

#include "hostlink/merges.h"
#include "intake/readers.h"
#include "invdb/recipe_explosion.h"
#include "output/exe_install.h"
#include "output/fds_handoff.h"
#include "output/host_change.h"

namespace vexilo {

namespace {

void LoadPlu(Run& run) { ReadPluFile(run); }
// The GIV merge reads the file itself, so an unattended run, whose rows
// nobody sees, does not put them up only for the merge to take them down.
void LoadGiv(Run& run) {
  if (run.state.unattended) {
    CountGivFile(run);
  } else {
    ReadGivFile(run);
  }
}
void LoadFds(Run& run) { ReadFdsFile(run); }

// Scale maintenance: the host-change file is written as soon as the GIV file
// is read. The dialog writes it from the rows just put up (the apply count
// tells the writer how many), which the operator then sees; a run nobody
// watches writes each record as its line is read and fills no list. When it
// cannot be written the file stays waiting, so that the next run writes it
// again.
void LoadForScales(Run& run) {
  bool written = true;
  if (run.state.unattended) {
    ConvertGivFileForScales(run, written);
  } else if (ReadGivFile(run) >= 1) {
    written = WriteHostChangeFile(run);
  }
  if (!written) run.state.heldBecause = "the host-change file was not written";
}

}  // namespace

const std::array<KindBehaviour, kKindCount>& KindTable() {
  static const std::array<KindBehaviour, kKindCount> table = {{
      {.kind = MaintenanceKind::FDN,
       .load = LoadPlu,  // into the PLU columns already up
       .apply = MergePluToHost,
       .needsLink = true,
       .archive = {.family = ArchiveFamily::CsvGenerations,
                   .directory = &StorePaths::pluDir,
                   .name = "FDN_Maintenance",
                   .allCopy = "FDN_Maintenance.csv"},
       .keepsFileLoaded = true,
       .startView = true},
      {.kind = MaintenanceKind::PRS,
       .loadedCount = 1,
       .apply = MergePresetRecords,
       .needsLoadedFile = true,
       .needsLink = true,
       .archive = {.family = ArchiveFamily::ReinstatedGenerations,
                   .directory = &StorePaths::binDir,
                   .name = "PRS_BIN",
                   .allCopy = "PRS_BIN.000"}},
      {.kind = MaintenanceKind::EXE,
       .loadedCount = 1,
       .apply = InstallExecutable,
       .needsLoadedFile = true,
       .archive = {.family = ArchiveFamily::ByName, .directory = &StorePaths::exeDir}},
      {.kind = MaintenanceKind::GIV,
       .columns = SetupGivColumns,
       .load = LoadGiv,
       .loadedCount = 1,
       .apply = MergeGivToHost,
       .needsLink = true,
       .archive = {.family = ArchiveFamily::CsvGenerations, .directory = &StorePaths::givDir, .name = "GIV_Maintenance"},
       .consumeWhenNothingToApply = true},
      {.kind = MaintenanceKind::FDS,
       .columns = SetupInventoryColumns,
       .load = LoadFds,
       .apply = ApplyFdsMaintenance,
       .archive = {.family = ArchiveFamily::CsvGenerations, .directory = &StorePaths::fdsDir, .name = "FDS_Maintenance"},
       .consumeWhenNothingToApply = true},
      {.kind = MaintenanceKind::EXP,
       .loadedCount = 1,
       .apply = ApplyRecipeExplosion,
       .needsLoadedFile = true,
       .archive = {.family = ArchiveFamily::CopiedGenerations, .directory = &StorePaths::expDir}},
      {.kind = MaintenanceKind::PLM,
       .columns = SetupGivColumns,
       .load = LoadForScales,
       .loadedCount = 1,
       .loadWrites = true,
       .apply = ShowHostChangeFile,
       .archive = {.family = ArchiveFamily::CsvGenerations, .directory = &StorePaths::plmDir, .name = "GIV_Maintenance"},
       .consumeWhenNothingToApply = true},
  }};
  return table;
}

const KindBehaviour& Behaviour(MaintenanceKind kind) {
  return KindTable()[static_cast<std::size_t>(Index(kind))];
}

}  // namespace vexilo
