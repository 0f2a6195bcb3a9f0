// What an unattended run tells store IT: a summary line per applied file on
// standard output, and the causes of an exit status of 1 on standard error.
// The dialog collects it too, but only the headless front prints it.
#pragma once

#include <array>
#include <set>
#include <string>
#include <vector>

#include "app/kinds.h"

namespace vexilo {

class RunReport {
 public:
  struct AppliedFile {
    MaintenanceKind kind;
    std::string file;
    int records;
  };
  struct WaitingFile {
    std::string path;
    std::string why;
    bool expected;  // it waits for a reason that passes by itself (being written, an older file)
  };

  // A file was applied: "<kind> <file>: <records> record(s) applied".
  void Applied(MaintenanceKind kind, const std::string& file, int records);
  // Something failed or was left undone; one line per cause, kept once.
  void Cause(const std::string& line);
  // A waiting file stays in Inbound because it could not be applied; said
  // once per file, with the first reason given.
  void LeftWaiting(const std::string& path, const std::string& why);
  // The files of `kind` still in Inbound when its step ended.
  void KindLeftWaiting(MaintenanceKind kind, int files) {
    waitingByKind_[static_cast<std::size_t>(Index(kind))] = files;
  }
  // A message was shown to the operator (standard error when unattended):
  // an error was reported.
  void MessageShown() { failed_ = true; }

  bool Failed() const { return failed_; }
  const std::vector<std::string>& Summary() const { return summary_; }
  const std::vector<std::string>& Causes() const { return causes_; }
  const std::vector<AppliedFile>& AppliedFiles() const { return applied_; }
  const std::vector<WaitingFile>& WaitingFiles() const { return waiting_; }
  // A cause that only says a file waits for a reason that passes by itself:
  // a warning, not a failure.
  bool IsExpectedWait(const std::string& cause) const {
    return expectedWaitCauses_.count(cause) > 0;
  }
  // Files of each kind left in Inbound at the end of its step (requested kinds only).
  const std::array<int, kKindCount>& WaitingByKind() const { return waitingByKind_; }

 private:
  bool failed_ = false;
  std::vector<std::string> summary_;
  std::vector<std::string> causes_;
  std::set<std::string> waitingPaths_;
  std::vector<AppliedFile> applied_;
  std::vector<WaitingFile> waiting_;
  std::set<std::string> expectedWaitCauses_;
  std::array<int, kKindCount> waitingByKind_{};
};

}  // namespace vexilo
