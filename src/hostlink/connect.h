// Opening the host link, and telling whether it can carry an exchange.
#pragma once

#include <string>

#include "app/run.h"

namespace vexilo {

// 1 when the link is up, 0 when it is not (messages only when interactive).
int ConnectHost(Run& run);

// Where the link goes: the host token, or 127.0.0.1 for this machine; and
// that with its port ("STORE7:700").
std::string LinkHost(const RunState& state);
std::string LinkTarget(const RunState& state);

// Why the run's link cannot carry an exchange now (kLinkAbsent, kLinkLost),
// or null when it can.
const char* LinkUnusable(const Run& run);

}  // namespace vexilo
