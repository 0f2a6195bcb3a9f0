// The sweep of temporary copies that a run killed half-way left behind.
#pragma once

#include <string_view>

namespace vexilo::platform {

// Removes, from the directory `directoryText`, the temporary copies that a
// run of this program killed half-way left behind: regular files named as
// CopyFile and WriteFileAtomically name them (".NAME:tmp-PID-...") whose
// process PID no longer exists. Returns how many were removed.
int RemoveStaleTemporaries(std::string_view directoryText);

}  // namespace vexilo::platform
