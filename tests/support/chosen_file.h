// The file a click chooses, as the controller's load makes it before the
// kind's reader runs: its list, its name and the path that list gives it.
#pragma once

#include <string>

#include "app/loaded_file.h"
#include "app/run.h"
#include "app/store_paths.h"

namespace vexilo::testing {

inline LoadedFile ChosenFile(const Run& run, MaintenanceKind kind, SourceMarker marker,
                             const std::string& name, int records = 0) {
  LoadedFile file;
  file.marker = marker;
  file.name = name;
  file.path = SourcePathOf(run.paths, kind, marker, name);
  file.records = records;
  return file;
}

}  // namespace vexilo::testing
