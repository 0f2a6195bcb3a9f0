#include "app/store_paths.h"

#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/text_case.h"

namespace vexilo {

StorePaths ComputeStorePaths(const std::string& hostName, const std::string& computerName) {
  StorePaths p;
  // An empty host machine name means this machine: local roots.
  if (hostName.empty() || platform::CompareIgnoringCase(hostName, computerName) == 0) {
    p.storeRoot = "C:\\Store";
    p.posRoot = "C:\\POS\\";
  } else {
    p.storeRoot = "\\\\" + hostName + "\\C\\Store";
    p.posRoot = "\\\\" + hostName + "\\C\\POS\\";
  }
  p.pluDir = p.storeRoot + "\\PLUmnt\\";
  p.binDir = p.storeRoot + "\\BINmnt\\";
  p.inboundDir = p.storeRoot + "\\Inbound\\";
  p.exeDir = p.storeRoot + "\\EXEmnt\\";
  p.givDir = p.storeRoot + "\\GIVmnt\\";
  p.fdsDir = p.storeRoot + "\\FDSmnt\\";
  p.expDir = p.storeRoot + "\\EXPmnt\\";
  p.plmDir = p.storeRoot + "\\PLMmnt\\";
  return p;
}

void CreateStoreDirectories(const StorePaths& paths) {
  static const char* const kSubdirectories[] = {"\\ALLmnt",  "\\PLUmnt", "\\BINmnt",
                                                "\\Inbound", "\\GIVmnt", "\\FDSmnt",
                                                "\\EXEmnt",  "\\EXPmnt", "\\PLMmnt"};
  // Each directory is tried regardless of the others; a failure is passed
  // over and shows later as an empty listing or a failed copy.
  if (!platform::DirectoryExists(paths.storeRoot)) platform::MakeDirectory(paths.storeRoot);
  for (const char* sub : kSubdirectories) {
    const std::string dir = paths.storeRoot + sub;
    if (!platform::DirectoryExists(dir)) platform::MakeDirectory(dir);
  }
}

std::string SourcePathOf(const StorePaths& paths, MaintenanceKind kind, SourceMarker marker,
                         const std::string& name) {
  return (marker == SourceMarker::Inbound ? paths.inboundDir : paths.*(Info(kind).archiveDir)) +
         name;
}

}  // namespace vexilo
