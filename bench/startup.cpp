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
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "whole_process.h"

namespace {

namespace fs = std::filesystem;
using vexilo::bench::Median;
using vexilo::bench::ProcessSample;

ProcessSample RunOnce(const std::vector<std::string>& args) {
  return vexilo::bench::RunProcess("bench_startup", args);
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
    const ProcessSample a = RunOnce(importer);
    const ProcessSample b = RunOnce(minimal);
    importerMs.push_back(a.wallMs);
    minimalMs.push_back(b.wallMs);
    ratios.push_back(a.wallMs / b.wallMs);
    importerPeakKb = std::max(importerPeakKb, a.maxRssKb);
    minimalPeakKb = std::max(minimalPeakKb, b.maxRssKb);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);

  std::printf("start-up with nothing waiting, %d runs each (A B A B after %d warm-up pairs)\n",
              runs, kWarmUp);
  std::printf("  %-34s median %7.3f ms   peak RSS %6.2f MB\n", "vexilo-import localhost EXE",
              Median(importerMs), static_cast<double>(importerPeakKb) / 1024.0);
  std::printf("  %-34s median %7.3f ms   peak RSS %6.2f MB\n", "minimal program (store tree mkdir)",
              Median(minimalMs), static_cast<double>(minimalPeakKb) / 1024.0);
  std::printf("ratio vexilo-import / minimal (median of pairs): %.2fx\n", Median(ratios));
  return 0;
}
