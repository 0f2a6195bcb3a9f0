// The scales' path as a whole process: `vexilo-import localhost PLM` with one
// GIV maintenance file of 100,000 rows waiting in Inbound, next to a one-pass
// converter (plm_baseline/one_pass_converter.cpp) that writes the same
// host-change file from the same file and nothing else. The first pair's two
// files must be byte-identical, or the benchmark fails. The two then
// alternate A B A B after a warm-up, each importer run on a store made ready
// again (the file back in Inbound, no journal, no archived copies, no
// host-change file). Printed: the median wall time of each and, last, the
// median of the pairwise ratios importer / converter (at most 1.5).
//
// Usage: bench_plm_one_pass [--rows N] [--runs N] [--importer PATH]
#include <cstring>
#include <string>
#include <vector>

#include "whole_runs.h"

namespace {

using namespace vexilo::bench;

// The store as a run finds it: the file waiting, nothing of earlier runs.
void MakeReady(const std::string& root, const std::string& master) {
  PutGivFileBack(root, master, {"PLMmnt", "GIVmnt", "ALLmnt"});
  fs::remove(fs::path(root) / "C" / "POS" / "hostchng.dat");
}

}  // namespace

int main(int argc, char** argv) {
  const RowRunOptions options(argc, argv, 100000, 20);
  const int rows = options.rows;
  const int runs = options.runs;
  const std::string& importer = options.importer;
  const std::string converter = std::string(VEXILO_BIN_DIR) + "/plm_one_pass";
  constexpr int kWarmUp = 3;

  const ScratchRoot root;
  MakeStoreTree(root.path);
  ::setenv("VEXILO_ROOT", root.path.c_str(), 1);
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  const std::string here = fs::current_path().string();
  if (::chdir(root.path.c_str()) != 0) return 1;

  const std::string master = root.path + "/GIV_Maintenance.master";
  WriteGivFile(master, rows);
  const std::string written = root.path + "/C/POS/hostchng.dat";
  const std::string converted = root.path + "/converted.dat";

  const auto runImporter = [&] {
    MakeReady(root.path, master);
    const ProcessResult r = RunProcess({importer, "localhost", "PLM"});
    if (r.exitStatus != 0 || !fs::exists(written)) {
      std::fprintf(stderr, "bench_plm_one_pass: the importer exited %d and wrote %s\n",
                   r.exitStatus, fs::exists(written) ? "the file" : "nothing");
      std::exit(1);
    }
    return r;
  };
  const auto runConverter = [&] {
    const ProcessResult r = RunProcess({converter, master, converted});
    if (r.exitStatus != 0) {
      std::fprintf(stderr, "bench_plm_one_pass: the converter exited %d\n", r.exitStatus);
      std::exit(1);
    }
    return r;
  };

  runImporter();
  runConverter();
  if (!SameBytes(written, converted)) {
    std::fprintf(
        stderr,
        "bench_plm_one_pass: the importer's host-change file differs from the converter's\n");
    return 1;
  }
  const double outputMb = static_cast<double>(fs::file_size(written)) / (1024.0 * 1024.0);
  for (int i = 0; i < kWarmUp; ++i) {
    runImporter();
    runConverter();
  }

  std::vector<double> importerMs, converterMs, ratios;
  long importerPeakKb = 0;
  for (int i = 0; i < runs; ++i) {
    const ProcessResult a = runImporter();
    const ProcessResult b = runConverter();
    importerMs.push_back(a.wallMs);
    converterMs.push_back(b.wallMs);
    ratios.push_back(a.wallMs / b.wallMs);
    importerPeakKb = std::max(importerPeakKb, a.maxRssKb);
  }
  if (::chdir(here.c_str()) != 0) return 1;

  std::printf("PLM, %d rows (%.1f MB of host-change file, identical bytes), %d runs each\n", rows,
              outputMb, runs);
  std::printf("  %-32s median %8.1f ms   peak RSS %6.1f MB\n", "vexilo-import localhost PLM",
              Median(importerMs), static_cast<double>(importerPeakKb) / 1024.0);
  std::printf("  %-32s median %8.1f ms\n", "one-pass converter", Median(converterMs));
  std::printf("ratio vexilo-import PLM / one-pass converter (median of pairs): %.2fx\n",
              Median(ratios));
  return 0;
}
