// Start-up of an unattended run with nothing waiting, as a whole process:
// `vexilo-import localhost EXE` on a ready store (the systemd timer's every
// few minutes), next to a minimal program that only makes the store tree.
// The two alternate A B A B after a warm-up; each child is started with
// fork and execve and reaped with wait4 for its resource usage. Printed:
// the median wall time of each, the peak resident size of each (the largest
// over the runs) and, last, the median of the pairwise ratios
// importer / minimal. The importer should take no more than 1.5 times the
// minimal program and stay under 5 MB.
//
// Usage: bench_startup [RUNS]   (default 300 pairs)
//
// fork rather than vfork/posix_spawn: the kernel folds the peak of the
// address space the child replaces into its ru_maxrss. A forked child carries
// only this program's few anonymous pages, far below what either measured
// program reaches; a vfork child would carry this program's whole peak.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Sample {
  double wallMs = 0;
  long maxRssKb = 0;
};

double NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs `argv` with standard output on /dev/null (the importer's summary
// lines; there are none with nothing waiting) and standard error shared, so
// a complaint shows. Ends the benchmark when the program does not exit 0.
Sample RunOnce(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const double start = NowMs();
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("bench_startup: fork");
    std::exit(1);
  }
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 1);
    ::execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = ::wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  const double end = NowMs();
  if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_startup: %s did not exit 0 (status %d)\n", args[0].c_str(), status);
    std::exit(1);
  }
  return Sample{end - start, usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  constexpr int kWarmUp = 20;

  std::string templ = (fs::temp_directory_path() / "vexilo-startup-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("bench_startup: mkdtemp");
    return 1;
  }
  const std::string root = templ;
  ::setenv("VEXILO_ROOT", root.c_str(), 1);
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  if (::chdir(root.c_str()) != 0) {
    std::perror("bench_startup: chdir");
    return 1;
  }

  const std::string bin = VEXILO_BIN_DIR;
  const std::vector<std::string> importer = {bin + "/vexilo-import", "localhost", "EXE"};
  const std::vector<std::string> minimal = {bin + "/startup_store_tree"};

  // A ready store: the first run makes the tree, the warm-up fills the caches.
  RunOnce(importer);
  if (!fs::is_directory(root + "/C/Store/EXEmnt")) {
    std::fprintf(stderr, "bench_startup: the importer made no store tree under %s\n", root.c_str());
    return 1;
  }
  for (int i = 0; i < kWarmUp; ++i) {
    RunOnce(importer);
    RunOnce(minimal);
  }

  std::vector<double> importerMs, minimalMs, ratios;
  long importerPeakKb = 0, minimalPeakKb = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample a = RunOnce(importer);
    const Sample b = RunOnce(minimal);
    importerMs.push_back(a.wallMs);
    minimalMs.push_back(b.wallMs);
    ratios.push_back(a.wallMs / b.wallMs);
    importerPeakKb = std::max(importerPeakKb, a.maxRssKb);
    minimalPeakKb = std::max(minimalPeakKb, b.maxRssKb);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);

  std::printf("start-up with nothing waiting, %d runs each (A B A B after %d warm-up pairs)\n", runs, kWarmUp);
  std::printf("  %-34s median %7.3f ms   peak RSS %6.2f MB\n", "vexilo-import localhost EXE", Median(importerMs),
              static_cast<double>(importerPeakKb) / 1024.0);
  std::printf("  %-34s median %7.3f ms   peak RSS %6.2f MB\n", "minimal program (store tree mkdir)",
              Median(minimalMs), static_cast<double>(minimalPeakKb) / 1024.0);
  std::printf("ratio vexilo-import / minimal (median of pairs): %.2fx\n", Median(ratios));
  return 0;
}
