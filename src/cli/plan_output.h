// `vexilo-import HOST KIND... --plan`: what applying the waiting files of the
// requested kinds would change, printed as text or as JSON Lines. Nothing is
// written anywhere and no lock is taken.
#pragma once

#include <cstdio>

#include "app/command_line.h"

namespace vexilo {

// Returns the exit status: 0, or 1 when the store cannot be reached, a
// listing failed, or a file could not be planned whole (the host could not
// be reached, a file could not be read); each cause is said on `err`.
int PrintPlan(const CommandLine& commandLine, bool json, std::FILE* out, std::FILE* err);

}  // namespace vexilo
