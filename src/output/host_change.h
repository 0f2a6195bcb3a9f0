// The scales' host-change file "C:\POS\hostchng.dat".
#pragma once

#include "app/run.h"

namespace vexilo {

// Writes the file from detail rows 0 .. apply count - 1. Sets
// run.state.holdSource when the file could not be written completely.
void WriteHostChangeFile(Run& run);
// Shows the file in the edit box in place of the detail list.
void ShowHostChangeFile(Run& run);

}  // namespace vexilo
