// Hand-off of FDS maintenance to the stock-posting tool.
#pragma once

#include "app/run.h"

namespace vexilo {

// Sets run.state.holdSource when the file was not handed off and must stay
// waiting.
void ApplyFdsMaintenance(Run& run);
// Starts the tool and waits; returns its exit status, -1 when its end was not
// observed or it could not be started.
int RunFdsTool(Run& run);

}  // namespace vexilo
