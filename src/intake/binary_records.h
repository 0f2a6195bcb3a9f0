// The binary maintenance files: presets (PRS_BIN.*) and recipe explosions
// (EXP_BIN.*) are sequences of 256-byte records with nothing between them; a
// short tail after the last whole record is no record. A PRS record is a host
// record exactly as it travels to the host (see hostlink/host_records.h); an
// EXP record names an INV-R key in its first 22 bytes.
#pragma once

#include <cstddef>

namespace vexilo {

inline constexpr std::size_t kMaintenanceRecordSize = 256;

}  // namespace vexilo
