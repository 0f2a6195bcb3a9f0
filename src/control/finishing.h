// The one step that follows every Accept of a loaded file, whatever its kind:
// archive it as its kind keeps files, consume it from Inbound, refresh the
// list it came from and report what happened.
#pragma once

#include <string>

#include "app/outcome.h"
#include "app/run.h"
#include "control/kind_table.h"

namespace vexilo {

// For a loaded file (its marker named a list and its records were above 0
// when Accept began). Applied and failed files are archived, then consumed
// when they came from Inbound; a file that keeps waiting, or whose archive
// step failed, stays where it is. With `keptDigest` (the SHA-256 of a file
// applied before), copies that already hold that content are not made again.
// True when the file was consumed from Inbound. Afterwards `file` is released
// (no list, nothing to apply), unless it stays waiting and its kind keeps
// such a file loaded.
bool FinishFile(Run& run, const KindBehaviour& kind, LoadedFile& file, Outcome outcome,
                const std::string& keptDigest = {});

}  // namespace vexilo
