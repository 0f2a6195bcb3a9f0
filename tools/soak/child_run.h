// One program run for the soak, started through vexilo-soak-launch (see
// launch_main.cpp for why), watched while it runs so that a signal can be
// sent at a chosen moment: after a time, when a file has grown a number of
// times (the store's journal: a file begun, applied, consumed), or when a
// file changed at all (the stock tool's journal, the journal's older
// generation).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vexilo::soak {

struct RunRequest {
  std::vector<std::string> arguments;    // the program's path first
  std::vector<std::string> environment;  // NAME=value, all of it
  std::string directory;                 // where it runs
  std::string outPath;                   // standard output
  std::string errPath;                   // standard error
};

struct RunResult {
  bool started = false;
  int waitStatus = -1;  // as wait gives it; -1 when unknown
  long maxRssKb = 0;    // the program's own peak resident size
  double wallMs = 0;
  std::string out;
  std::string err;

  bool Exited() const;
  int ExitStatus() const;      // -1 unless it exited
  int Signal() const;          // 0 unless a signal ended it
  std::string Ending() const;  // "exit 1", "killed by signal 9"
};

struct Trigger {
  enum class When { Never, AfterMs, FileGrows, FileChanges };
  When when = When::Never;
  double afterMs = 0;
  std::string path;
  int times = 1;  // FileGrows: the growths to see

  static Trigger After(double ms) { return {When::AfterMs, ms, {}, 1}; }
  static Trigger Grows(std::string path, int times) {
    return {When::FileGrows, 0, std::move(path), times};
  }
  static Trigger Changes(std::string path) { return {When::FileChanges, 0, std::move(path), 1}; }
  std::string Describe() const;
};

class ChildRun {
 public:
  explicit ChildRun(std::string launcher) : launcher_(std::move(launcher)) {}
  ~ChildRun();
  ChildRun(const ChildRun&) = delete;
  ChildRun& operator=(const ChildRun&) = delete;

  // Starts the program and waits until it runs; false (with the reason) when
  // it could not be started.
  bool Start(const RunRequest& request, std::string& error);
  pid_t pid() const { return pid_; }
  // Watches until `trigger` fires (true) or the program has ended (false).
  bool WaitFor(const Trigger& trigger);
  void Send(int signal) const;
  // Waits (up to a second) until a SIGSTOP sent has stopped the program.
  bool WaitStopped() const;
  // Waits for the end of the program and of what it left running.
  RunResult Finish();

 private:
  // Reads what the launcher reported, waiting up to `timeoutMs`; true once
  // its end line is in.
  bool Pump(int timeoutMs);

  std::string launcher_;
  RunRequest request_;
  pid_t launcherPid_ = -1;
  pid_t pid_ = -1;
  int reportFd_ = -1;
  std::string reported_;
  bool ended_ = false;
  double startedMs_ = 0;
};

// Monotonic milliseconds.
double NowMs();
// The whole of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace vexilo::soak
