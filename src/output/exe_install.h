// Executables: a waiting "*.EXE" is installed by copying it into the POS
// directory under its own name; one taken from the archive list is copied
// from EXEmnt again.
#pragma once

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"

namespace vexilo {

// Installs the loaded file (from Inbound or EXEmnt, as its marker says) into
// the POS directory under its own name, replacing what is there. A file that
// is not there any more is passed over silently.
Outcome InstallExecutable(Run& run, const LoadedFile& file);

}  // namespace vexilo
