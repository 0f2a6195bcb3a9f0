// The soak's command line, shared by vexilo-soak (a few weeks, for the test
// run) and bench_soak (a year, with the ratios held to their limit).
#pragma once

#include "soak.h"

namespace vexilo::soak {

// Reads the options over `defaults` and runs the soak; the exit status.
int SoakMain(int argc, char** argv, SoakOptions defaults, bool productionImporter);

}  // namespace vexilo::soak
