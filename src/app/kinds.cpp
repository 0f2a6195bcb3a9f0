#include "app/kinds.h"

#include "app/store_paths.h"

namespace vexilo {

namespace {

constexpr std::array<KindInfo, kKindCount> kKinds = {{
      {MaintenanceKind::FDN, "FDN", " FDN", "FDN_Maintenance.*", &StorePaths::pluDir, 1008, "PLU Mnt"},
      {MaintenanceKind::PRS, "PRS", " PRS", "PRS_BIN.*", &StorePaths::binDir, 1009, "Preset Records Mnt"},
      {MaintenanceKind::EXE, "EXE", " EXE", "*.EXE", &StorePaths::exeDir, 1010, "Executables"},
      {MaintenanceKind::GIV, "GIV", " GIV", "GIV_Maintenance.*", &StorePaths::givDir, 1011, "GIV Mnt"},
      {MaintenanceKind::FDS, "FDS", " FDS", "FDS_Maintenance.*", &StorePaths::fdsDir, 1012, "FDS Mnt"},
      {MaintenanceKind::EXP, "EXP", " EXP", "EXP_BIN.*", &StorePaths::expDir, 1013, "Recipe Explosion"},
      {MaintenanceKind::PLM, "PLM", " PLM", "GIV_Maintenance.*", &StorePaths::givDir, 1014, "Plum Mnt"},
}};
static_assert(InKindOrder(kKinds), "the kinds must stand in the order of MaintenanceKind");

}  // namespace

const std::array<KindInfo, kKindCount>& Kinds() { return kKinds; }

const KindInfo& Info(MaintenanceKind kind) { return Kinds()[static_cast<std::size_t>(Index(kind))]; }

}  // namespace vexilo
