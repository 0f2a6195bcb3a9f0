/*
 * Runs one program through the launcher and watches it until it ends. Start forks and execs the
 * launcher with a pipe's write end as descriptor 3, then reads the launcher's "pid N" line.
 * WaitFor and Finish drain the same pipe through Pump until the "end STATUS MAXRSS_KB WALL_US"
 * line arrives or the pipe closes. Finish then parses that line, reaps the launcher, and reads and
 * deletes the output files. Start must come first, because Send, WaitStopped and WaitFor use the
 * pid it reads, and the destructor kills a run that never reached its end.
 */
#include "child_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

namespace vexilo::soak {

namespace {

// How long a program may take to be started before the driver gives up.
constexpr int kStartDeadlineMs = 30000;

// A file's state as stat shows it. A missing file equals the default Look, so a file appearing or
// vanishing counts as a change.
struct Look {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0;

  bool operator==(const Look& other) const {
    return exists == other.exists && inode == other.inode && size == other.size &&
           mtimeNs == other.mtimeNs;
  }
};

Look LookAt(const std::string& path) {
  struct stat st {};
  // A failed stat gives the default Look: exists false and every field zero.
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// The pointers point into `texts`, so they are valid only while it lives unchanged. The trailing
// null ends the list, as execve needs.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

double NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // For example, 2 s and 500000 ns give 2000.5 ms. Being monotonic, it does not jump when the wall
  // clock is set.
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool RunResult::Exited() const { return waitStatus != -1 && WIFEXITED(waitStatus); }

int RunResult::ExitStatus() const { return Exited() ? WEXITSTATUS(waitStatus) : -1; }

int RunResult::Signal() const {
  return waitStatus != -1 && WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : 0;
}

std::string RunResult::Ending() const {
  if (Exited()) return "exit " + std::to_string(ExitStatus());
  if (Signal() != 0) return "killed by signal " + std::to_string(Signal());
  return "an unknown end";
}

std::string Trigger::Describe() const {
  switch (when) {
    case When::Never:
      return "never";
    case When::AfterMs:
      return "after " + std::to_string(static_cast<long>(afterMs)) + " ms";
    case When::FileGrows:
      // With no slash, rfind gives npos and npos + 1 is 0, so the whole path is shown.
      return "when " + path.substr(path.rfind('/') + 1) + " has grown " + std::to_string(times) +
             " times";
    case When::FileChanges:
      return "when " + path.substr(path.rfind('/') + 1) + " changes";
  }
  return "";
}

ChildRun::~ChildRun() {
  // SIGKILL goes to the program, not the launcher. Finish then waits for the launcher's end line
  // and reaps it.
  if (launcherPid_ > 0 && !ended_) {
    Send(SIGKILL);
    Finish();
  }
  if (reportFd_ >= 0) ::close(reportFd_);
}

bool ChildRun::Start(const RunRequest& request, std::string& error) {
  request_ = request;
  int report[2];
  // With O_CLOEXEC the read end does not reach the launcher. dup2 onto 3 makes a copy without the
  // flag, so only descriptor 3 survives the exec.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // The launcher reports on descriptor 3.
  std::vector<std::string> arguments = {launcher_,         "3", request.outPath, request.errPath,
                                        request.directory, "--"};
  arguments.insert(arguments.end(), request.arguments.begin(), request.arguments.end());
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(request.environment);
  // Taken before the fork, so an AfterMs trigger counts the launcher's own start-up too.
  startedMs_ = NowMs();
  launcherPid_ = ::fork();
  if (launcherPid_ < 0) {
    error = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (launcherPid_ == 0) {
    if (::dup2(report[1], 3) < 0) _exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(report[1]);
  reportFd_ = report[0];
  const double deadline = NowMs() + kStartDeadlineMs;
  while (reported_.find('\n') == std::string::npos && NowMs() < deadline) {
    if (Pump(100)) break;
  }
  // A launcher that failed to exec closes the pipe without a line, so reported_ stays empty and
  // this fails. Example: "pid 4711\n" gives pid_ 4711.
  if (reported_.rfind("pid ", 0) != 0 || reported_.find('\n') == std::string::npos) {
    error = "the launcher " + launcher_ + " did not start " + request.arguments[0];
    return false;
  }
  pid_ = static_cast<pid_t>(std::atoi(reported_.c_str() + 4));
  return pid_ > 0;
}

bool ChildRun::Pump(int timeoutMs) {
  if (ended_) return true;
  pollfd p{reportFd_, POLLIN, 0};
  // A timeout or poll error leaves everything unchanged and reports not ended.
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[256];
  const ssize_t n = ::read(reportFd_, buffer, sizeof buffer);
  if (n > 0) reported_.append(buffer, static_cast<std::size_t>(n));
  // The launcher gone (its pipe closed) ends the watch too.
  if (n == 0 || (reported_.find("\nend ") != std::string::npos && reported_.back() == '\n'))
    ended_ = true;
  return ended_;
}

// Pump is polled with a 1 ms timeout, so a trigger is checked about every millisecond. A Never
// trigger returns only false, once the program has ended.
bool ChildRun::WaitFor(const Trigger& trigger) {
  const Look before = trigger.path.empty() ? Look{} : LookAt(trigger.path);
  Look last = before;
  int growths = 0;
  for (;;) {
    if (Pump(1)) return false;
    switch (trigger.when) {
      case Trigger::When::Never:
        break;
      case Trigger::When::AfterMs:
        if (NowMs() - startedMs_ >= trigger.afterMs) return true;
        break;
      case Trigger::When::FileGrows: {
        const Look now = LookAt(trigger.path);
        // Counts rises between consecutive looks. With times 3 and sizes 0, 10, 10, 25, 40, it
        // fires at 40. A shrink lowers `last`, so the next rise still counts.
        if (now.size > last.size && ++growths >= trigger.times) return true;
        last = now;
        break;
      }
      case Trigger::When::FileChanges:
        // Compared with the look at the call, not the previous one: creation, deletion,
        // replacement (inode), size or mtime all fire it.
        if (!(LookAt(trigger.path) == before)) return true;
        break;
    }
  }
}

void ChildRun::Send(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool ChildRun::WaitStopped() const {
  const std::string path = "/proc/" + std::to_string(pid_) + "/stat";
  for (const double deadline = NowMs() + 1000; NowMs() < deadline;) {
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    const std::string stat = ReadFile(path);
    // rfind, because the name inside the parentheses may itself hold a ')'. 'T' is the stopped
    // state.
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T')
      return true;
    ::usleep(1000);
  }
  return false;
}

RunResult ChildRun::Finish() {
  RunResult result;
  result.started = pid_ > 0;
  // This has no deadline: it blocks until the end line comes or the launcher closes the pipe.
  while (!Pump(1000)) {
  }
  int status = 0;
  while (::waitpid(launcherPid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Set to -1 so the destructor does not kill and wait again.
  launcherPid_ = -1;
  const std::size_t end = reported_.find("\nend ");
  if (end != std::string::npos) {
    long long wallUs = 0;
    // For example, "end 0 5120 1500000" gives waitStatus 0, maxRssKb 5120 and wallMs 1500. If the
    // parse fails, waitStatus stays -1 and Ending says "an unknown end".
    if (std::sscanf(reported_.c_str() + end + 5, "%d %ld %lld", &result.waitStatus,
                    &result.maxRssKb, &wallUs) == 3) {
      result.wallMs = static_cast<double>(wallUs) / 1000.0;
    }
  }
  result.out = ReadFile(request_.outPath);
  result.err = ReadFile(request_.errPath);
  ::unlink(request_.outPath.c_str());
  ::unlink(request_.errPath.c_str());
  return result;
}

}  // namespace vexilo::soak
