#include "app/run_report.h"

#include <algorithm>

#include "app/outcome.h"

namespace vexilo {

void RunReport::Applied(MaintenanceKind kind, const std::string& file, int records) {
  summary_.push_back(std::string(Info(kind).name) + " " + file + ": " + std::to_string(records) +
                     (records == 1 ? " record applied" : " records applied"));
  applied_.push_back({kind, file, records});
}

void RunReport::Cause(const std::string& line) {
  failed_ = true;
  if (std::find(causes_.begin(), causes_.end(), line) == causes_.end()) causes_.push_back(line);
}

void RunReport::LeftWaiting(const std::string& path, const std::string& why) {
  failed_ = true;
  if (!waitingPaths_.insert(path).second) return;
  // Still being written, or behind an older file of its kind: the next run
  // takes it without anybody doing anything.
  const bool expected = why.find(kStillBeingWritten) != std::string::npos ||
                        why.rfind(kWaitingBehind, 0) == 0 || why == kArrivedDuringTheRun;
  waiting_.push_back({path, why, expected});
  const std::string line = "left waiting: " + path + (why.empty() ? "" : " (" + why + ")");
  if (expected) expectedWaitCauses_.insert(line);
  Cause(line);
}

}  // namespace vexilo
