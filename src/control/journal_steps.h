// The store's journal around an Accept: what a run writes before, during and
// after applying a waiting file, so that a file is applied once also across a
// run that dies half-way. The finishing step (finishing.h) follows every
// Accept; these steps wrap it for a file taken from Inbound.
#pragma once

#include <string>

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"
#include "control/kind_table.h"
#include "output/applied_journal.h"

namespace vexilo {

// A run's name in the journal: when it started and its process.
std::string JournalRunId();

// Accept of the loaded Inbound file, recorded in `journal`, which is first
// compacted when it has grown past its size (the caller holds the store's
// lock, as every Accept does):
// - a journal that cannot be read leaves the file waiting and fails the
//   run: what it holds of the file is unknown,
// - "begin" before the processor runs (nothing is applied that the journal
//   does not know of; a journal that cannot be written leaves the file
//   waiting),
// - the processor's outcome ("applied", "failed", "left-waiting"),
// - "consumed" once the finishing step has archived and deleted it.
// A file that an earlier run applied and did not consume is finished now
// without being applied again; one begun and never applied is applied again.
// Returns the outcome the file was finished with.
Outcome AcceptOnce(Run& run, const AppliedJournal& journal, const KindBehaviour& kind,
                   LoadedFile& file);

}  // namespace vexilo
