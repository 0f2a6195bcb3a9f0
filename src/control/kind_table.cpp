#include "control/kind_table.h"

#include "hostlink/merges.h"
#include "intake/readers.h"
#include "invdb/recipe_explosion.h"
#include "output/exe_install.h"
#include "output/fds_handoff.h"
#include "output/host_change.h"

namespace vexilo {

namespace {

void LoadPlu(Run& run, LoadedFile& file) { ReadPluFile(run, file); }
// The GIV merge reads the file itself, so an unattended run, whose rows
// nobody sees, does not put them up only for the merge to take them down.
void LoadGiv(Run& run, LoadedFile& file) {
  if (run.state.unattended) {
    CountGivFile(run, file);
  } else {
    ReadGivFile(run, file);
  }
}
void LoadFds(Run& run, LoadedFile& file) { ReadFdsFile(run, file); }

// Scale maintenance: the host-change file is written as soon as the GIV file
// is read. The dialog writes it from the rows just put up (the records count
// tells the writer how many), which the operator then sees; a run nobody
// watches writes each record as its line is read and fills no list. When it
// cannot be written the file stays waiting, so that the next run writes it
// again.
void LoadForScales(Run& run, LoadedFile& file) {
  bool written = true;
  if (run.state.unattended) {
    ConvertGivFileForScales(run, file, written);
  } else if (ReadGivFile(run, file) >= 1) {
    written = WriteHostChangeFile(run, file.records);
  }
  if (!written) file.heldBecause = "the host-change file was not written";
}

// The processors that only read the loaded file, in the table's shape.
Outcome ApplyPresets(Run& run, LoadedFile& file) { return MergePresetRecords(run, file); }
Outcome ApplyExecutable(Run& run, LoadedFile& file) { return InstallExecutable(run, file); }
Outcome ApplyGiv(Run& run, LoadedFile& file) { return MergeGivToHost(run, file); }
Outcome ApplyFds(Run& run, LoadedFile& file) { return ApplyFdsMaintenance(run, file); }
Outcome ApplyExplosion(Run& run, LoadedFile& file) { return ApplyRecipeExplosion(run, file); }
Outcome ApplyScales(Run& run, LoadedFile& file) { return ShowHostChangeFile(run, file); }

constexpr std::array<KindBehaviour, kKindCount> kKindTable = {{
    {.kind = MaintenanceKind::FDN,
     .load = LoadPlu,  // into the PLU columns already up
     .apply = MergePluToHost,
     .needsLink = true,
     .stopsBetweenRecords = true,
     .archive = {.family = ArchiveFamily::CsvGenerations,
                 .directory = &StorePaths::pluDir,
                 .name = "FDN_Maintenance",
                 .allCopy = "FDN_Maintenance.csv"},
     .keepsFileLoaded = true,
     .startView = true},
    {.kind = MaintenanceKind::PRS,
     .loadedCount = 1,
     .apply = ApplyPresets,
     .needsLoadedFile = true,
     .needsLink = true,
     .stopsBetweenRecords = true,
     .archive = {.family = ArchiveFamily::ReinstatedGenerations,
                 .directory = &StorePaths::binDir,
                 .name = "PRS_BIN",
                 .allCopy = "PRS_BIN.000"}},
    {.kind = MaintenanceKind::EXE,
     .loadedCount = 1,
     .apply = ApplyExecutable,
     .needsLoadedFile = true,
     .archive = {.family = ArchiveFamily::ByName, .directory = &StorePaths::exeDir}},
    {.kind = MaintenanceKind::GIV,
     .columns = SetupGivColumns,
     .load = LoadGiv,
     .loadedCount = 1,
     .apply = ApplyGiv,
     .needsLink = true,
     .archive = {.family = ArchiveFamily::CsvGenerations,
                 .directory = &StorePaths::givDir,
                 .name = "GIV_Maintenance",
                 .inboundOnly = true},
     .consumeWhenNothingToApply = true},
    {.kind = MaintenanceKind::FDS,
     .columns = SetupInventoryColumns,
     .load = LoadFds,
     .apply = ApplyFds,
     .archive = {.family = ArchiveFamily::CsvGenerations,
                 .directory = &StorePaths::fdsDir,
                 .name = "FDS_Maintenance"},
     .consumeWhenNothingToApply = true},
    {.kind = MaintenanceKind::EXP,
     .loadedCount = 1,
     .apply = ApplyExplosion,
     .needsLoadedFile = true,
     .archive = {.family = ArchiveFamily::CopiedGenerations, .directory = &StorePaths::expDir}},
    {.kind = MaintenanceKind::PLM,
     .columns = SetupGivColumns,
     .load = LoadForScales,
     .loadedCount = 1,
     .loadWrites = true,
     .apply = ApplyScales,
     .archive = {.family = ArchiveFamily::CsvGenerations,
                 .directory = &StorePaths::plmDir,
                 .name = "GIV_Maintenance",
                 .inboundOnly = true},
     .consumeWhenNothingToApply = true},
}};
// Behaviour(kind) reads entry Index(kind).
static_assert(InKindOrder(kKindTable), "the kind table must stand in the order of MaintenanceKind");

}  // namespace

const std::array<KindBehaviour, kKindCount>& KindTable() { return kKindTable; }

const KindBehaviour& Behaviour(MaintenanceKind kind) {
  return kKindTable[static_cast<std::size_t>(Index(kind))];
}

}  // namespace vexilo
