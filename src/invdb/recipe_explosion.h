// Recipe explosion: items named by an EXP file leave the inventory database.
#pragma once

#include <cstdint>

#include "app/run.h"

namespace vexilo {

void ApplyRecipeExplosion(Run& run);
void ApplyExplosionRecord(Run& run, std::uint8_t* record);

}  // namespace vexilo
