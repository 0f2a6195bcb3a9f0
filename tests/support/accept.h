// Accepting a loaded file as the controller does for one kind: the kind's
// processor, then the finishing step that archives, consumes and reports.
#pragma once

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"
#include "control/finishing.h"
#include "control/kind_table.h"

namespace vexilo::testing {

inline Outcome AcceptLoaded(Run& run, MaintenanceKind kind, LoadedFile& file) {
  const KindBehaviour& behaviour = Behaviour(kind);
  const Outcome outcome = behaviour.apply(run, file);
  FinishFile(run, behaviour, file, outcome);
  return outcome;
}

}  // namespace vexilo::testing
