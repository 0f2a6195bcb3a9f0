/*
 * Holds the single table of the seven maintenance kinds and looks a kind up by its enum value.
 * Info indexes the table by the kind's integer value, which is right only because the
 * static_assert proves at compile time that entry i carries kind i.
 */
#include "app/kinds.h"

#include "app/store_paths.h"

namespace vexilo {

namespace {

// PLM repeats GIV's file pattern and archive directory; only its name, switch, button id and
// caption differ.
constexpr std::array<KindInfo, kKindCount> kKinds = {{
    {MaintenanceKind::FDN, "FDN", " FDN", "FDN_Maintenance.*", &StorePaths::pluDir, kFdnButtonId,
     "PLU Mnt"},
    {MaintenanceKind::PRS, "PRS", " PRS", "PRS_BIN.*", &StorePaths::binDir, kPrsButtonId,
     "Preset Records Mnt"},
    {MaintenanceKind::EXE, "EXE", " EXE", "*.EXE", &StorePaths::exeDir, kExeButtonId,
     "Executables"},
    {MaintenanceKind::GIV, "GIV", " GIV", "GIV_Maintenance.*", &StorePaths::givDir, kGivButtonId,
     "GIV Mnt"},
    {MaintenanceKind::FDS, "FDS", " FDS", "FDS_Maintenance.*", &StorePaths::fdsDir, kFdsButtonId,
     "FDS Mnt"},
    {MaintenanceKind::EXP, "EXP", " EXP", "EXP_BIN.*", &StorePaths::expDir, kExpButtonId,
     "Recipe Explosion"},
    {MaintenanceKind::PLM, "PLM", " PLM", "GIV_Maintenance.*", &StorePaths::givDir, kPlmButtonId,
     "Plum Mnt"},
}};
static_assert(InKindOrder(kKinds), "the kinds must stand in the order of MaintenanceKind");

}  // namespace

const std::array<KindInfo, kKindCount>& Kinds() { return kKinds; }

const KindInfo& Info(MaintenanceKind kind) {
  return Kinds()[static_cast<std::size_t>(Index(kind))];
}

}  // namespace vexilo
