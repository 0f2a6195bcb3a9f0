// The three kinds that write host records through the link.
#pragma once

#include <cstdint>

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// PLU maintenance from the detail list (`file` names it in messages). Leaves
// in `file.records` the rows whose record it sent. Nothing to apply when the
// list is empty or no row holds a PLU number; keep waiting when the link is
// absent or a record did not reach the host.
Outcome MergePluToHost(Run& run, LoadedFile& file);
// Preset records of the loaded PRS file (from BINmnt or Inbound).
Outcome MergePresetRecords(Run& run, const LoadedFile& file);
// GIV maintenance from the loaded file. Keep waiting when the link is absent,
// the file cannot be read, or a record was not written.
Outcome MergeGivToHost(Run& run, const LoadedFile& file);
// Sends a 258-byte buffer (record and trailer, trailer set to 0 here).
// 1 when the write exchange did not fail.
int SendGivRecord(Run& run, std::uint8_t* buffer);

}  // namespace vexilo
