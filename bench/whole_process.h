// Timing a program as a whole process, for the benchmarks that measure what
// an operator or a timer would see: fork and execve, standard output on
// /dev/null (standard error shared, so a complaint shows), reaped with wait4
// for its resource usage.
//
// fork rather than vfork/posix_spawn: the kernel folds the peak of the
// address space the child replaces into its ru_maxrss. A forked child carries
// only the benchmark's few anonymous pages, far below what a measured program
// reaches; a vfork child would carry the benchmark's whole peak.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace vexilo::bench {

struct ProcessSample {
  double wallMs = 0;
  long maxRssKb = 0;
};

inline double NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Waits for the child `pid` and takes its peak resident size; its wait
// status, or -1 when it could not be waited for.
template <class Result>
int Reap(pid_t pid, Result& result) {
  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = ::wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  result.maxRssKb = usage.ru_maxrss;
  return waited == pid ? status : -1;
}

// Where a benchmark makes its scratch store: VEXILO_BENCH_DIR when set, else
// tmpfs (/dev/shm), where a sync costs nothing and the disk's speed does not
// decide what is compared, else the temporary directory.
inline std::string BenchDirectory() {
  const char* configured = std::getenv("VEXILO_BENCH_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  std::error_code ignored;
  if (std::filesystem::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path().string();
}

struct ProcessResult {
  double wallMs = 0;
  long maxRssKb = 0;
  int exitStatus = -1;  // -1 when it did not exit normally
};

// Runs `args` (the program's path first) in the current directory and
// environment, with standard output on /dev/null (or into the file
// `outputPath`) and standard error shared, so a complaint shows.
inline ProcessResult RunProcess(const std::vector<std::string>& args,
                                const std::string& outputPath = "") {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const double start = NowMs();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int out = outputPath.empty()
                        ? ::open("/dev/null", O_WRONLY)
                        : ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out >= 0) ::dup2(out, 1);
    ::execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  ProcessResult result;
  const int status = Reap(pid, result);
  result.wallMs = NowMs() - start;
  if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  return result;
}

// The same for a run that must succeed: ends the benchmark, naming itself as
// `bench`, when the program cannot be started or does not exit 0 (a timing
// of a run that failed measures nothing).
inline ProcessSample RunProcess(const char* bench, const std::vector<std::string>& args) {
  const ProcessResult result = RunProcess(args);
  if (result.exitStatus != 0) {
    std::fprintf(stderr, "%s: %s did not exit 0 (status %d)\n", bench, args[0].c_str(),
                 result.exitStatus);
    std::exit(1);
  }
  return ProcessSample{result.wallMs, result.maxRssKb};
}

}  // namespace vexilo::bench
