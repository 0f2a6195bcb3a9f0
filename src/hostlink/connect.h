// Opening the host link once at start-up.
#pragma once

#include "app/run.h"

namespace vexilo {

// 1 when the link is up, 0 when it is not (messages only when interactive).
int ConnectHost(Run& run);

}  // namespace vexilo
