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
// - "handed-off" when the processor gives the file to a program whose work
//   cannot be taken back, before that program starts (Run::handOff),
// - the processor's outcome ("applied", "failed", "left-waiting"), unless it
//   handed the file off and does not know what became of it: the file then
//   keeps waiting, held as below,
// - "consumed" once the finishing step has archived and deleted it.
// A file that an earlier run applied and did not consume is finished now
// without being applied again; one begun and never handed off or applied is
// applied again. One handed off without an outcome may be applied already:
// an unattended run holds it (left waiting, with what to check); the dialog
// asks the operator whether to apply it again, and if not, whether it was
// applied already (finished without applying) or stays waiting.
// Returns the outcome the file was finished with.
Outcome AcceptOnce(Run& run, const AppliedJournal& journal, const KindBehaviour& kind,
                   LoadedFile& file);

}  // namespace vexilo
