// What an unattended run tells store IT: a summary line per applied file on
// standard output, and the causes of an exit status of 1 on standard error.
// The dialog collects it too, but only the headless front prints it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "app/kinds.h"

namespace vexilo {

class RunReport {
 public:
  // A file was applied: "<kind> <file>: <records> record(s) applied".
  void Applied(MaintenanceKind kind, const std::string& file, int records);
  // Something failed or was left undone; one line per cause, kept once.
  void Cause(const std::string& line);
  // A waiting file stays in Inbound because it could not be applied; said
  // once per file, with the first reason given.
  void LeftWaiting(const std::string& path, const std::string& why);
  // A message was shown to the operator (standard error when unattended):
  // an error was reported.
  void MessageShown() { failed_ = true; }

  bool Failed() const { return failed_; }
  const std::vector<std::string>& Summary() const { return summary_; }
  const std::vector<std::string>& Causes() const { return causes_; }

 private:
  bool failed_ = false;
  std::vector<std::string> summary_;
  std::vector<std::string> causes_;
  std::set<std::string> waitingPaths_;
};

}  // namespace vexilo
