// The scales' host-change file "C:\POS\hostchng.dat".
#pragma once

#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// Writes the file from detail rows 0 .. apply count - 1, replacing it whole.
// False (reported) when it could not be written: the scales keep the
// previous file.
bool WriteHostChangeFile(Run& run);
// For a run nobody watches: reads the selected GIV file and writes the
// records as its lines are read, in one pass, without the detail list (it
// stays empty; the rows written are the run's unlisted rows). The file is
// replaced only when at least one row was read and the whole GIV file could
// be read. Returns the rows read, or -1 when the GIV file could not be read
// (as ReadGivFile); `written` is false when the records could not be written
// (reported; the scales keep the previous file).
int ConvertGivFileForScales(Run& run, bool& written);
// Shows the file in the edit box in place of the detail list. Applied: the
// rows the file was written from; nothing to apply when there were none.
Outcome ShowHostChangeFile(Run& run);

}  // namespace vexilo
