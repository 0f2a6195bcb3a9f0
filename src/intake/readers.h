// The detail column sets and the readers of the comma-separated kinds.
#pragma once

#include <functional>
#include <span>
#include <string_view>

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

// The lines ReadGivFile reads, for a run nobody watches: each data row's
// first `wantedCells` cells, as the detail list would hold them, go to `row`
// as soon as their line is read, and no list is filled (a large file is
// never held). The result and the run state are those ReadGivFile leaves,
// with the detail list empty; after -1 the rows already handed over are void.
int StreamGivFile(Run& run, int wantedCells, const std::function<void(std::span<const std::string_view>)>& row);

}  // namespace vexilo
