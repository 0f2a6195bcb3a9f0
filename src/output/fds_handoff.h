// Hand-off of FDS maintenance to the stock-posting tool.
#pragma once

#include <string>

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// Hands the loaded file to the tool when it holds data rows, and says what
// the tool's end means for the file:
// - posted whole (exit status 1): applied;
// - posted in part, the other lines rejected (2), or an exit status the tool
//   does not give: failed, so that it is archived and consumed and never
//   posted twice, with a cause that says what to do;
// - nothing posted (3, 4, 5), not handed off, or the tool not started: keep
//   waiting, so that a later run posts it;
// - the tool did not end normally, or could not take back a journal it wrote
//   in part (6): it may have posted part of the file. The run's hand-off
//   record (Run::handOff) is told that the outcome is unknown, and the file
//   keeps waiting, held until an operator decides.
// With a hand-off record, the hand-off is recorded after the copy and before
// the tool starts; a record that cannot be written leaves the file waiting
// and the tool not started.
Outcome ApplyFdsMaintenance(Run& run, const LoadedFile& file);

// Starts the tool and waits; returns its exit status, -1 when its end was not
// observed (it did not end normally), -2 when it could not be started, -3
// when the hand-off could not be recorded (it was not started). When it did
// not post the whole file, `failure` says so for store IT, naming the file
// (`source`) and what became of it.
int RunFdsTool(Run& run, const std::string& source, std::string& failure);

}  // namespace vexilo
