// The operator's window: opens the dialog and runs it until it ends.
#pragma once

#include <string>

namespace vexilo {

// Returns the program's exit status (0).
int RunWindow(int argc, char** argv, const std::string& commandLine);

}  // namespace vexilo
