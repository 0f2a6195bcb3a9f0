// The three kinds that write host records through the link.
#pragma once

#include <cstdint>

#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// PLU maintenance from the detail list. Leaves the rows applied in the apply
// count. Nothing to apply when the list is empty or no row holds a PLU
// number; keep waiting when the link is absent or a record did not reach the
// host.
Outcome MergePluToHost(Run& run);
// Preset records of the PRS file named by the apply file name (from BINmnt or
// Inbound, as the marker says); sets the source file path.
Outcome MergePresetRecords(Run& run);
// GIV maintenance from the source file. Keep waiting when the link is absent,
// the file cannot be read, or a record was not written.
Outcome MergeGivToHost(Run& run);
// Sends a 258-byte buffer (record and trailer, trailer set to 0 here).
// 1 when the write exchange did not fail.
int SendGivRecord(Run& run, std::uint8_t* buffer);

}  // namespace vexilo
