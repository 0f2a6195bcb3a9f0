// vexilo-soak-launch: starts one program for the soak driver and measures it
// alone.
//
//   vexilo-soak-launch REPORT_FD OUT ERR DIR -- PROGRAM [ARGUMENT]...
//
// Runs PROGRAM in DIR with standard output into the file OUT and standard
// error into ERR, and writes two lines to the descriptor REPORT_FD: "pid N"
// once it runs, and "end STATUS MAXRSS_KB WALL_US" once it and everything it
// left running have ended (STATUS is the raw wait status).
//
// Why a program of its own: the kernel folds the resident size of the
// address space an exec replaces into the peak it reports for the process
// (ru_maxrss). The driver grows over a simulated year; a program forked from
// it would report at least the driver's size. Forked from this small program,
// freshly started, the measured program's peak is its own.
//
// It is also the subreaper of what the program starts: a stock tool still
// running when the importer is killed ends here, and "end" comes only once
// it has ended, so that the driver counts postings that are complete.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long NowMicroseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000LL + t.tv_nsec / 1000;
}

bool WriteAll(int fd, const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// In the child: the streams and the directory, then the program itself.
[[noreturn]] void Become(int reportFd, const char* out, const char* err, const char* dir,
                         char** program) {
  ::close(reportFd);
  const int outFd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int errFd = ::open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (outFd < 0 || errFd < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 ||
      ::dup2(errFd, STDERR_FILENO) < 0 || ::chdir(dir) != 0) {
    _exit(126);
  }
  ::execv(program[0], program);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
    std::fprintf(stderr, "usage: vexilo-soak-launch REPORT_FD OUT ERR DIR -- PROGRAM [ARG]...\n");
    return 2;
  }
  const int reportFd = std::atoi(argv[1]);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);

  const long long start = NowMicroseconds();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("vexilo-soak-launch: fork");
    return 1;
  }
  if (pid == 0) Become(reportFd, argv[2], argv[3], argv[4], argv + 6);

  char line[128];
  std::snprintf(line, sizeof line, "pid %d\n", static_cast<int>(pid));
  WriteAll(reportFd, line);

  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = ::wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const long long wall = NowMicroseconds() - start;
  // What the program left running (a stock tool whose importer was killed)
  // was handed to this process: wait for all of it.
  for (;;) {
    const pid_t orphan = ::waitpid(-1, nullptr, 0);
    if (orphan < 0 && errno != EINTR) break;
  }
  std::snprintf(line, sizeof line, "end %d %ld %lld\n", waited == pid ? status : -1,
                usage.ru_maxrss, wall);
  return WriteAll(reportFd, line) ? 0 : 1;
}
