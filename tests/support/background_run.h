// A program of the build started in the background, for a test that acts on
// it while it runs (signals it, takes its store away) and then waits for its
// end.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "support/temp_root.h"

namespace vexilo::testing {

class BackgroundRun {
 public:
  // Runs `command` through /bin/sh -c with SIGINT and SIGTERM at their
  // defaults, standard output and error into files. The command should end
  // by exec'ing the program, so that pid() is the program's and a signal
  // reaches it.
  explicit BackgroundRun(const std::string& command);
  ~BackgroundRun();  // kills and reaps a program still running
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  pid_t pid() const { return pid_; }
  // Whether the program has a handler installed for `signal`.
  bool Catches(int signal) const;
  // Whether `signal` was sent and its handler has not run yet.
  bool Pending(int signal) const;
  void Signal(int signal) const;
  // Waits for the end; a program still running after `graceMs` is killed.
  // The exit status, or 128 + the signal that ended it.
  ProgramResult Wait(int graceMs = 4000);

 private:
  pid_t pid_ = -1;
  std::string outFile_;
  std::string errFile_;
};

// Polls `condition` every few milliseconds until it holds or `deadlineMs`
// have passed; whether it held.
bool WaitUntil(const std::function<bool()>& condition, int deadlineMs = 4000);

// A stock tool double in C/POS of `root` that notes each start in C/POS/posted
// (the second line of the file handed to it), makes C/POS/started and then
// waits until C/POS/release exists before it ends with 1 (posted): a file is
// in hand for as long as the test wants.
void WriteHeldStockTool(const TempRoot& root);

}  // namespace vexilo::testing
