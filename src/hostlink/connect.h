// Opening the host link, and telling whether it can carry an exchange.
#pragma once

#include "app/run.h"

namespace vexilo {

// 1 when the link is up, 0 when it is not (messages only when interactive).
int ConnectHost(Run& run);

// Why the run's link cannot carry an exchange now (kLinkAbsent, kLinkLost),
// or null when it can.
const char* LinkUnusable(const Run& run);

}  // namespace vexilo
