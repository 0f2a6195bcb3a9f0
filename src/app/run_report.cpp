#include "app/run_report.h"

#include <algorithm>

namespace vexilo {

void RunReport::Applied(MaintenanceKind kind, const std::string& file, int records) {
  summary_.push_back(std::string(Info(kind).name) + " " + file + ": " + std::to_string(records) +
                     (records == 1 ? " record applied" : " records applied"));
}

void RunReport::Cause(const std::string& line) {
  failed_ = true;
  if (std::find(causes_.begin(), causes_.end(), line) == causes_.end()) causes_.push_back(line);
}

void RunReport::LeftWaiting(const std::string& path, const std::string& why) {
  failed_ = true;
  if (!waitingPaths_.insert(path).second) return;
  Cause("left waiting: " + path + (why.empty() ? "" : " (" + why + ")"));
}

}  // namespace vexilo
