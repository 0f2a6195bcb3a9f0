// A backlog applied by one unattended run, as whole processes: N small
// executables waiting in Inbound, applied by `vexilo-import localhost EXE`
// (installed into the POS directory, kept in EXEmnt, journalled, consumed),
// next to a minimal program that makes the same copies and deletions
// (backlog_baseline/bare_copies.cpp). Each measurement starts from the same
// freshly made store. Printed: the median wall time of each at N = 5,000
// (runs alternate importer, minimal), the importer's time at 50,000 and,
// last, the ratios: importer / minimal at 5,000 (target at most 3) and
// importer at 50,000 / importer at 5,000 (target at most 12, linear growth
// being 10).
//
// The store lies under $VEXILO_BENCH_DIR, else /dev/shm when there is one,
// else the temporary directory: on a memory file system the disk's flush
// latency, which both programs pay for every copy, does not hide the
// importer's own work.
//
// Usage: bench_unattended_backlog [RUNS [SMALL LARGE]]   (default 3 runs, 5000 and 50000 files)
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "whole_process.h"

namespace {

namespace fs = std::filesystem;
using vexilo::bench::BenchDirectory;
using vexilo::bench::Median;
using vexilo::bench::RunProcess;

constexpr const char* kName = "bench_unattended_backlog";

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
  std::exit(1);
}

struct Store {
  std::string root;
  std::string inbound, pos, archive;
};

// A ready store tree (made by the importer itself) with `files` executables
// of a few bytes waiting, written a minute ago (long finished).
Store MakeStore(const std::string& base, int files) {
  Store store;
  store.root = base + "/vexilo-backlog-XXXXXX";
  if (::mkdtemp(store.root.data()) == nullptr) Fail("cannot make a directory under " + base);
  ::setenv("VEXILO_ROOT", store.root.c_str(), 1);
  if (::chdir(store.root.c_str()) != 0) Fail("cannot enter " + store.root);
  RunProcess(kName, {std::string(VEXILO_BIN_DIR) + "/vexilo-import", "localhost", "EXE"});
  store.inbound = store.root + "/C/Store/Inbound";
  store.pos = store.root + "/C/POS";
  store.archive = store.root + "/C/Store/EXEmnt";
  if (!fs::is_directory(store.inbound)) Fail("the importer made no store tree under " + store.root);
  fs::create_directories(store.pos);
  const time_t minuteAgo = ::time(nullptr) - 60;
  const timeval times[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/P%06d.EXE", i);
    const std::string path = store.inbound + name;
    std::ofstream(path, std::ios::binary) << "MZ" << i << '\n';
    ::utimes(path.c_str(), times);
  }
  return store;
}

void CheckApplied(const Store& store, int files) {
  std::size_t waiting = 0, installed = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store.inbound)) ++waiting;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(store.pos)) ++installed;
  if (waiting != 0 || installed != static_cast<std::size_t>(files)) {
    Fail(std::to_string(waiting) + " files still waiting and " + std::to_string(installed) +
         " of " + std::to_string(files) + " installed in " + store.root);
  }
}

void Remove(const Store& store) {
  std::error_code ignored;
  fs::remove_all(store.root, ignored);
}

double TimeImporter(const std::string& base, int files) {
  const Store store = MakeStore(base, files);
  const double ms =
      RunProcess(kName, {std::string(VEXILO_BIN_DIR) + "/vexilo-import", "localhost", "EXE"})
          .wallMs;
  CheckApplied(store, files);
  Remove(store);
  return ms;
}

double TimeMinimal(const std::string& base, int files) {
  const Store store = MakeStore(base, files);
  const double ms = RunProcess(kName, {std::string(VEXILO_BIN_DIR) + "/backlog_bare_copies",
                                       store.inbound, store.pos, store.archive})
                        .wallMs;
  CheckApplied(store, files);
  Remove(store);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int small = argc > 3 ? std::max(1, std::atoi(argv[2])) : 5000;
  const int large = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50000;
  const std::string base = BenchDirectory();
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  ::unsetenv("VEXILO_METRICS_DIR");

  std::vector<double> importerMs, minimalMs;
  for (int i = 0; i < runs; ++i) {
    importerMs.push_back(TimeImporter(base, small));
    minimalMs.push_back(TimeMinimal(base, small));
  }
  const double importerSmall = Median(importerMs);
  const double minimalSmall = Median(minimalMs);
  const double importerLarge = TimeImporter(base, large);
  const double minimalLarge = TimeMinimal(base, large);

  std::printf("backlog of waiting EXE files applied by one unattended run (store under %s)\n",
              base.c_str());
  std::printf("  %-44s median %10.1f ms (%d runs)\n",
              ("vexilo-import localhost EXE, " + std::to_string(small)).c_str(), importerSmall,
              runs);
  std::printf("  %-44s median %10.1f ms (%d runs)\n",
              ("minimal copy loop, " + std::to_string(small)).c_str(), minimalSmall, runs);
  std::printf("  %-44s        %10.1f ms\n",
              ("vexilo-import localhost EXE, " + std::to_string(large)).c_str(), importerLarge);
  std::printf("  %-44s        %10.1f ms\n", ("minimal copy loop, " + std::to_string(large)).c_str(),
              minimalLarge);
  std::printf("ratio vexilo-import / minimal at %d: %.2fx (target at most 3x)\n", small,
              importerSmall / minimalSmall);
  std::printf("ratio vexilo-import %d / %d: %.2fx (target at most 12x)\n", large, small,
              importerLarge / importerSmall);
  return 0;
}
