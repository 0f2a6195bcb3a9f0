// The three kinds that write host records through the link.
#pragma once

#include <cstdint>

#include "app/run.h"

namespace vexilo {

// PLU maintenance from the detail list: 1 when it went through the rows,
// 0 when it did nothing. Leaves the rows applied in the apply count.
int MergePluToHost(Run& run);
// Preset records of the PRS file named by the apply file name.
void MergePresetRecords(Run& run);
// GIV maintenance from the source file. Sets run.state.holdSource when the
// file must stay waiting (no link, or a record not written).
void MergeGivToHost(Run& run);
// Sends a 258-byte buffer (record and trailer, trailer set to 0 here).
// 1 when the write exchange did not fail.
int SendGivRecord(Run& run, std::uint8_t* buffer);

}  // namespace vexilo
