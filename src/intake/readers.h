// The detail column sets and the readers of the comma-separated kinds.
#pragma once

#include "app/run.h"

namespace vexilo {

void SetupPluColumns(Run& run);
void SetupGivColumns(Run& run);
void SetupInventoryColumns(Run& run);
void SetupFileSummaryColumns(Run& run);

// Each reads the selected file into the detail list and sets the source file
// path and the apply count. Returns the rows read, or -1 when the file could
// not be read (the apply count is then left as it was).
int ReadPluFile(Run& run);
int ReadGivFile(Run& run);
int ReadFdsFile(Run& run);
// ReadGivFile without the rows: the file is read through and its data lines
// counted, with the same source path, apply count and reasons for leaving it
// waiting, but nothing is put up. For a run whose rows nobody sees and whose
// merge reads the file itself.
int CountGivFile(Run& run);

}  // namespace vexilo
