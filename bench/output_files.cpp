// The output files: writing the scales' host-change file from 100,000 GIV
// detail rows, and adding a generation to a full archive family (101 files)
// by each of the three operations.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/run.h"
#include "app/store_paths.h"
#include "cli/headless_view.h"
#include "intake/readers.h"
#include "output/archive.h"
#include "output/host_change.h"

namespace {

namespace fs = std::filesystem;

// A temporary store root; removed at exit.
struct BenchStore {
  BenchStore() {
    std::string templ = (fs::temp_directory_path() / "vexilo-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    root = templ;
    setenv("VEXILO_ROOT", root.c_str(), 1);
    for (const char* dir :
         {"C/POS", "C/Store/Inbound", "C/Store/PLUmnt", "C/Store/BINmnt", "C/Store/EXPmnt"}) {
      fs::create_directories(fs::path(root) / dir);
    }
  }
  // The error_code overload keeps a failed removal at exit from throwing.
  ~BenchStore() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void Write(const std::string& relative, const std::string& content) const {
    std::ofstream(fs::path(root) / relative, std::ios::binary) << content;
  }
  // Generations 000..100 of `stem` (relative to the root).
  void WriteFamily(const std::string& stem) const {
    // Sixteen bytes easily hold ".%3.3d" for 0..100, which pads to three digits: n=7 gives ".007",
    // n=100 gives ".100".
    char name[16];
    for (int n = 0; n <= 100; ++n) {
      std::snprintf(name, sizeof name, ".%3.3d", n);
      // Each generation holds 2048 copies of one letter, 'a' + n % 26, so n=27 repeats n=1's 'b'.
      Write(stem + name, std::string(2048, static_cast<char>('a' + n % 26)));
    }
  }
  std::string root;
};

// A function-local static: built on the first call, shared by every benchmark in this binary, and
// destroyed at exit, which removes the tree.
BenchStore& Store() {
  static BenchStore store;
  return store;
}

void BM_WriteHostChangeFile(benchmark::State& state) {
  // Called only so the root and VEXILO_ROOT exist before the Run is built.
  Store();
  vexilo::HeadlessView view;
  vexilo::Run run(view);
  vexilo::SetupGivColumns(run);
  const int rows = static_cast<int>(state.range(0));
  for (int i = 0; i < rows; ++i) {
    // 10000 + i % 90000 stays within 10000..99999, so every key is five digits and substr(0, 5)
    // keeps all of it; i=95000 gives 15000.
    run.detail.PutCell(i, 0, std::to_string(10000 + i % 90000).substr(0, 5));
    run.detail.PutCell(i, 2, "Long description " + std::to_string(i) + "       ");
    run.detail.PutCell(i, 3, "1.990");
    run.detail.PutCell(i, 5, std::to_string(i));
    run.detail.PutCell(i, 8, "12");
    run.detail.PutCell(i, 13, "FARM");
  }
  // The detail rows are filled once, outside the timed loop, so each iteration writes the same
  // rows.
  for (auto _ : state) vexilo::WriteHostChangeFile(run, rows);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_WriteHostChangeFile)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RotateCsvBackupsFullFamily(benchmark::State& state) {
  const BenchStore& store = Store();
  vexilo::HeadlessView view;
  vexilo::Run run(view);
  // The family and .csv are rewritten each time the framework calls this function, so every run
  // starts with a full family.
  store.WriteFamily("C/Store/PLUmnt/FDN_Maintenance");
  store.Write("C/Store/PLUmnt/FDN_Maintenance.csv", std::string(2048, 'x'));
  // Each call keeps the family full: 100 renames, one delete, one copy.
  for (auto _ : state) vexilo::RotateCsvBackups(run, "C:\\Store\\PLUmnt\\FDN_Maintenance.csv");
}
BENCHMARK(BM_RotateCsvBackupsFullFamily)->Unit(benchmark::kMillisecond);

void BM_RotateAndReinstateFullFamily(benchmark::State& state) {
  const BenchStore& store = Store();
  vexilo::HeadlessView view;
  vexilo::Run run(view);
  store.WriteFamily("C/Store/BINmnt/PRS_BIN");
  vexilo::LoadedFile applied;
  applied.marker = vexilo::SourceMarker::Archive;
  // An applied file with the Archive marker, generation .003 of the same family.
  applied.path = "C:\\Store\\BINmnt\\PRS_BIN.003";
  for (auto _ : state) vexilo::RotateAndReinstate(run, applied, "C:\\Store\\BINmnt\\PRS_BIN.000");
}
BENCHMARK(BM_RotateAndReinstateFullFamily)->Unit(benchmark::kMillisecond);

void BM_ArchiveWithCopiesFullFamily(benchmark::State& state) {
  const BenchStore& store = Store();
  vexilo::HeadlessView view;
  vexilo::Run run(view);
  // The paths are computed before the loop, which reads inboundDir and expDir from them.
  run.paths = vexilo::ComputeStorePaths("", "");
  store.WriteFamily("C/Store/EXPmnt/EXP_BIN");
  // The applied file waits in Inbound; only the family sits in EXPmnt.
  store.Write("C/Store/Inbound/EXP_BIN.001", std::string(2048, 'x'));
  // 100 copies of 2 KB files and one more of the applied file per call.
  for (auto _ : state)
    vexilo::ArchiveWithCopies(run, run.paths.inboundDir, run.paths.expDir, "EXP_BIN.001");
}
BENCHMARK(BM_ArchiveWithCopiesFullFamily)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
