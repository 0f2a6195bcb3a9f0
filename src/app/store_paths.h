// Where the store's files live: computed once at start-up, fixed for the run.
// Every directory field ends with a backslash; storeRoot does not.
#pragma once

#include <string>

#include "app/kinds.h"
#include "app/loaded_file.h"

namespace vexilo {

struct StorePaths {
  std::string storeRoot;   // "C:\Store" or "\\HOST\C\Store"
  std::string posRoot;     // "C:\POS\" or "\\HOST\C\POS\"
  std::string pluDir;      // storeRoot + "\PLUmnt\"
  std::string binDir;      // storeRoot + "\BINmnt\"
  std::string inboundDir;  // storeRoot + "\Inbound\"
  std::string exeDir;      // storeRoot + "\EXEmnt\"
  std::string givDir;      // storeRoot + "\GIVmnt\"
  std::string fdsDir;      // storeRoot + "\FDSmnt\"
  std::string expDir;      // storeRoot + "\EXPmnt\"
  std::string plmDir;      // storeRoot + "\PLMmnt\"
};

// Local roots when the host machine name is empty or equals the computer name
// without regard to case; the host's share otherwise.
StorePaths ComputeStorePaths(const std::string& hostName, const std::string& computerName);

// Creates the missing directories one level each, in this order:
// storeRoot, then ALLmnt, PLUmnt, BINmnt, Inbound, GIVmnt, FDSmnt, EXEmnt,
// EXPmnt, PLMmnt. Failures are passed over.
void CreateStoreDirectories(const StorePaths& paths);

// The path text of a file of `kind` clicked in a list: Inbound for the
// Inbound list, the kind's archive directory otherwise (also for no list).
std::string SourcePathOf(const StorePaths& paths, MaintenanceKind kind, SourceMarker marker,
                         const std::string& name);

}  // namespace vexilo
