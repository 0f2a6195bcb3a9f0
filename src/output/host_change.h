// The scales' host-change file "C:\POS\hostchng.dat".
#pragma once

#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// Writes the file from detail rows 0 .. apply count - 1, replacing it whole.
// False (reported) when it could not be written: the scales keep the
// previous file.
bool WriteHostChangeFile(Run& run);
// Shows the file in the edit box in place of the detail list. Applied: the
// rows the file was written from; nothing to apply when there were none.
Outcome ShowHostChangeFile(Run& run);

}  // namespace vexilo
