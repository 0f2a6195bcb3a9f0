// Starts the build's pos-host as a child process on a free port for a test,
// and stops or kills it.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace vexilo::testing {

class PosHostProcess {
 public:
  // How long a start may take before the test gives up on it.
  static constexpr int kStartDeadlineMs = 30000;

  // Runs pos-host with `arguments` and --port 0, and waits for its
  // "listening on port N" line (or its end). With a `wrapper` (a program and
  // its arguments, such as strace and its options) pos-host runs under it,
  // without the leak check, which cannot run under a tracer; Stop then
  // signals pos-host itself and waits for the wrapper.
  explicit PosHostProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& wrapper = {});
  ~PosHostProcess();
  PosHostProcess(const PosHostProcess&) = delete;
  PosHostProcess& operator=(const PosHostProcess&) = delete;

  bool Started() const { return port_ > 0; }
  int port() const { return port_; }
  // Sends `signal` and waits for the end; the exit status, or 128 + the
  // signal when it was killed by one. With `graceMs` of 0 or more, a process
  // still running after that long is killed (SIGKILL).
  int Stop(int signal = SIGTERM, int graceMs = -1);
  // Standard error so far (complete once stopped).
  std::string Errors() const;

 private:
  int pid_ = -1;
  bool wrapped_ = false;
  int port_ = 0;
  std::string errorFile_;
};

}  // namespace vexilo::testing
