// Accepting a loaded file as the controller does for one kind: the kind's
// processor, then the finishing step that archives, consumes and reports.
#pragma once

#include "app/outcome.h"
#include "app/run.h"
#include "control/finishing.h"
#include "control/kind_table.h"

namespace vexilo::testing {

inline Outcome AcceptLoaded(Run& run, MaintenanceKind kind) {
  const KindBehaviour& behaviour = Behaviour(kind);
  const Outcome outcome = behaviour.apply(run);
  FinishFile(run, behaviour, outcome);
  return outcome;
}

}  // namespace vexilo::testing
