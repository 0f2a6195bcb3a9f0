// The scales' host-change file "C:\POS\hostchng.dat".
#pragma once

#include <functional>
#include <string_view>

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// Writes the file from detail rows 0 .. records - 1, replacing it whole.
// False (reported) when it could not be written: the scales keep the
// previous file.
bool WriteHostChangeFile(Run& run, int records);
// For a run nobody watches: reads the loaded GIV file and writes the
// records as its lines are read, in one pass, without the detail list (it
// stays empty; the rows written are the file's unlisted rows). The file is
// replaced only when at least one row was read and the whole GIV file could
// be read. Returns the rows read, or -1 when the GIV file could not be read
// (as ReadGivFile); `written` is false when the records could not be written
// (reported; the scales keep the previous file).
int ConvertGivFileForScales(Run& run, LoadedFile& file, bool& written);
// The records the GIV file gives the scales, each as its line of the file
// (line end included), handed to `record` as its line is read; nothing is
// written and the detail list is left as it is. Returns the rows read, or -1
// when the GIV file could not be read (`heldBecause` then says why).
int HostChangeRecords(Run& run, const LoadedFile& file,
                      const std::function<void(std::string_view)>& record,
                      std::string* heldBecause = nullptr);
// Shows the file in the edit box in place of the detail list. Applied: the
// rows the file was written from; nothing to apply when there were none.
Outcome ShowHostChangeFile(Run& run, const LoadedFile& file);

}  // namespace vexilo
