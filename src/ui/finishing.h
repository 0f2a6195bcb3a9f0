// The one step that follows every Accept of a loaded file, whatever its kind:
// archive it as its kind keeps files, consume it from Inbound, refresh the
// list it came from and report what happened.
#pragma once

#include "app/outcome.h"
#include "app/run.h"
#include "ui/kind_table.h"

namespace vexilo {

// For a loaded file (the marker named a list and the apply count was above 0
// when Accept began). Applied and failed files are archived, then consumed
// when they came from Inbound; a file that keeps waiting, or whose archive
// step failed, stays where it is.
void FinishFile(Run& run, const KindBehaviour& kind, Outcome outcome);

}  // namespace vexilo
