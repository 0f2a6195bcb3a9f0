// Hand-off of FDS maintenance to the stock-posting tool.
#pragma once

#include <string>

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// Hands the loaded file to the tool when it holds data rows. Keep waiting when
// it could not be handed off; failed when the tool did not succeed (the file
// was handed off and is archived all the same).
Outcome ApplyFdsMaintenance(Run& run, const LoadedFile& file);
// Starts the tool and waits; returns its exit status, -1 when its end was not
// observed, -2 when it could not be started. When it did not succeed, `failure`
// says so for store IT, naming the file (`source`) that was not posted.
int RunFdsTool(Run& run, const std::string& source, std::string& failure);

}  // namespace vexilo
