/*
 * Runs a shell command in a forked child whose standard output and error go to temporary files and
 * whose input is /dev/null, so a test can act on the program while it runs. Catches and Pending
 * read the child's signal masks from /proc, Signal sends to it, and Wait reaps it once, killing it
 * after the grace, then reads both files back. Once Wait has reaped the child, pid_ is -1 and
 * every later call does nothing; the destructor kills a child not yet reaped and removes both
 * files.
 */
#include "support/background_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace vexilo::testing {

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The mask of one "Name:\t<hex>" line of /proc/PID/status.
unsigned long long StatusMask(pid_t pid, const std::string& name) {
  // The masks are hex; a process already gone or a missing line gives 0, read as "not caught" and
  // "not pending".
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0)
      return std::strtoull(line.c_str() + name.size() + 1, nullptr, 16);
  }
  return 0;
}

// Signal 1 is bit 0, so SIGTERM (15) is 1 << 14.
unsigned long long Bit(int signal) { return 1ULL << (signal - 1); }

}  // namespace

BackgroundRun::BackgroundRun(const std::string& command) {
  char outName[] = "/tmp/vexilo-bg-out-XXXXXX";
  char errName[] = "/tmp/vexilo-bg-err-XXXXXX";
  const int out = ::mkstemp(outName);
  const int err = ::mkstemp(errName);
  outFile_ = outName;
  errFile_ = errName;
  // On failure pid_ stays -1, so Catches, Pending, Signal and Wait do nothing.
  if (out < 0 || err < 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    // Ignored dispositions and the blocked mask survive fork and exec, so both are reset here for
    // the program to see the test's signals.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input >= 0) ::dup2(input, STDIN_FILENO);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!outFile_.empty()) ::unlink(outFile_.c_str());
  if (!errFile_.empty()) ::unlink(errFile_.c_str());
}

bool BackgroundRun::Catches(int signal) const {
  return pid_ > 0 && (StatusMask(pid_, "SigCgt") & Bit(signal)) != 0;
}

bool BackgroundRun::Pending(int signal) const {
  // SigPnd is pending for the thread, ShdPnd for the whole process; either counts.
  return pid_ > 0 && ((StatusMask(pid_, "SigPnd") | StatusMask(pid_, "ShdPnd")) & Bit(signal)) != 0;
}

void BackgroundRun::Signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

ProgramResult BackgroundRun::Wait(int graceMs) {
  ProgramResult result;
  if (pid_ <= 0) return result;
  int status = 0;
  // With WNOHANG, waitpid returns the pid only once the child has ended.
  const bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, graceMs);
  if (!ended) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  // Cleared after reaping so the destructor never kills a pid that may have been reused.
  pid_ = -1;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  // For example, an end by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  result.out = Slurp(outFile_);
  result.err = Slurp(errFile_);
  return result;
}

bool WaitUntil(const std::function<bool()>& condition, int deadlineMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void WriteHeldStockTool(const TempRoot& root) {
  root.Write("C/POS/StockPost.exe",
             "#!/bin/sh\n"
             "sed -n 2p FDS_Maintenance.csv >> posted\n"
             ": > started\n"
             "while [ ! -e release ]; do sleep 0.01; done\n"
             "exit 1\n");
  ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
}

}  // namespace vexilo::testing
