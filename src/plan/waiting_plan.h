// The plan of what an unattended run of the same kinds would do now: every
// waiting file of each requested kind, kinds in kind order and files in the
// order the run takes them (oldest first), each planned against what the
// files before it would leave. Nothing is written, no lock is taken and no
// directory is made; the link is opened only when a kind that needs it has a
// file waiting.
#pragma once

#include <array>
#include <string>

#include "app/kinds.h"
#include "app/run.h"
#include "plan/planner.h"

namespace vexilo {

// Where a plan goes as it is made.
class PlanReport {
 public:
  virtual ~PlanReport() = default;
  // A change of the file being planned (`file` names it; its counts are
  // those of the file's end, given with File).
  virtual void Change(const FilePlan& file, const PlanChange& change) = 0;
  // A file planned, with its counts (and its error, when it has one).
  virtual void File(const FilePlan& plan) = 0;
  // A requested kind with no file waiting.
  virtual void NothingWaiting(MaintenanceKind kind) = 0;
  // A failure that belongs to no file (a listing that failed).
  virtual void Problem(const std::string& cause) = 0;
};

// `run` holds the store's paths and the link's host and port, and is marked
// unattended (no operator answers its messages). Returns the exit status: 0,
// or 1 when a file could not be planned whole or a listing failed.
int PlanWaitingFiles(Run& run, const std::array<bool, kKindCount>& requested, PlanReport& report);

}  // namespace vexilo
