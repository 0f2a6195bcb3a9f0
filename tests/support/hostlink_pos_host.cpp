#include "support/hostlink_pos_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/temp_root.h"

namespace vexilo::testing {

namespace {

// The first child of `pid` (the program a wrapper started), or `pid` itself
// when it has none.
int FirstChildOf(int pid) {
  const std::string path =
      "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  std::ifstream children(path);
  int child = 0;
  return (children >> child) && child > 0 ? child : pid;
}

}  // namespace

PosHostProcess::PosHostProcess(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& wrapper)
    : wrapped_(!wrapper.empty()) {
  char errorName[] = "/tmp/vexilo-poshost-err-XXXXXX";
  const int errorFd = mkstemp(errorName);
  errorFile_ = errorName;
  int out[2];
  if (errorFd < 0 || pipe(out) != 0) return;

  const std::string program = BinPath("pos-host");
  std::vector<std::string> all = wrapper;
  all.insert(all.end(), {program, "--port", "0"});
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(errorFd, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    if (wrapped_) {
      const char* asan = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(),
             1);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(errorFd);

  // The ready line, or the end of the output when pos-host gives up; the
  // deadline only keeps a stuck start from hanging the test.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, kStartDeadlineMs) > 0) {
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  const std::string prefix = "pos-host: listening on port ";
  if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
}

PosHostProcess::~PosHostProcess() {
  if (pid_ > 0) Stop(SIGKILL);
  if (!errorFile_.empty()) unlink(errorFile_.c_str());
}

int PosHostProcess::Stop(int signal, int graceMs) {
  if (pid_ <= 0) return -1;
  // The process descriptor becomes readable when the child ends: the grace
  // is a wait for that event, not a polling loop.
  // (Called through syscall: this glibc's <sys/pidfd.h> is not C++-ready.)
  const int processFd = graceMs >= 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)) : -1;
  // Under a wrapper the signal is for pos-host, whose end ends the wrapper.
  kill(wrapped_ ? FirstChildOf(pid_) : pid_, signal);
  if (processFd >= 0) {
    pollfd p{processFd, POLLIN, 0};
    if (poll(&p, 1, graceMs) == 0) kill(pid_, SIGKILL);
    close(processFd);
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string PosHostProcess::Errors() const {
  std::ifstream f(errorFile_);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace vexilo::testing
