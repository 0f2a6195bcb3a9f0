// The detail column sets and the readers of the comma-separated kinds.
#pragma once

#include "app/run.h"

namespace vexilo {

void SetupPluColumns(Run& run);
void SetupGivColumns(Run& run);
void SetupInventoryColumns(Run& run);
void SetupFileSummaryColumns(Run& run);

void ReadPluFile(Run& run);
void ReadGivFile(Run& run);
void ReadFdsFile(Run& run);

}  // namespace vexilo
