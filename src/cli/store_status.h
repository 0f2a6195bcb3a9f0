// What a store holds, for store IT, without changing anything: per kind the
// files waiting in Inbound, the newest file of its archive directory, and the
// last event of the store's journal. Creates nothing, takes no lock, applies
// nothing.
#pragma once

#include <cstdio>
#include <string>

namespace vexilo {

// Prints the status of the store that `hostName` names (as the command line
// names it), as text lines or, with `json`, as one JSON object a kind.
// Returns the exit status: 0, or 1 when the store cannot be reached.
int PrintStoreStatus(const std::string& hostName, bool json, std::FILE* out, std::FILE* err);

}  // namespace vexilo
