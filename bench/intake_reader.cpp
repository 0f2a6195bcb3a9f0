// Reading a 100,000-row FDN maintenance file into the detail list, next to a
// bare read-lines-and-split-on-commas of the same file. The ratio of the two
// is printed last; the reader should stay within twice the bare split.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "app/store_paths.h"
#include "cli/headless_view.h"
#include "fdn_bench_store.h"
#include "intake/readers.h"

namespace {

using vexilo::bench::Store;
constexpr int kRows = vexilo::bench::kFdnRows;
constexpr const char* kFileName = vexilo::bench::kFdnFileName;

void BM_ReadPluFile(benchmark::State& state) {
  Store();
  // Store() comes first so that the file exists and VEXILO_ROOT points at its root before
  // ComputeStorePaths runs.
  vexilo::HeadlessView view;
  vexilo::Run run(view);
  run.paths = vexilo::ComputeStorePaths("", "BENCH");
  vexilo::SetupPluColumns(run);
  vexilo::LoadedFile file;
  file.marker = vexilo::SourceMarker::Inbound;
  file.name = kFileName;
  file.path = vexilo::SourcePathOf(run.paths, vexilo::MaintenanceKind::FDN, file.marker, file.name);
  for (auto _ : state) {
    // Each iteration reads the whole file again into run.detail; a row count other than kRows,
    // with the header not counted, marks the run as failed.
    vexilo::ReadPluFile(run, file);
    if (run.detail.RowCount() != kRows) state.SkipWithError("wrong row count");
    // Reading the last row's column 31 keeps the loaded result observed.
    benchmark::DoNotOptimize(run.detail.CellText(kRows - 1, 31).data());
  }
  // Counting rows as items makes the report a rate in rows per second, comparable with
  // BM_BareSplit.
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadPluFile)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The least any reader must do: read the file, cut lines and fields, keep
// every field as a string.
void BM_BareSplit(benchmark::State& state) {
  const std::string& path = Store().linuxPath;
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<std::string>> rows;
    std::string_view rest = content;
    // A line runs to the next '\n'; if there is none, the remainder is the last line and rest
    // empties. The file ends in CRLF, so no empty trailing row is added.
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::vector<std::string>& cells = rows.emplace_back();
      // 33 is the field count of each data row written by FdnBenchStore.
      cells.reserve(33);
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = line.find(',', start);
        // On the last field, comma is npos, so the count wraps very large and substr stops at the
        // line's end. For "a,b", the first pass gives "a" with start 2, and the second pass gives
        // "b" and breaks.
        cells.emplace_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    // Here the header line counts as a row, so 100,000 data rows give 100,001.
    if (rows.size() != kRows + 1) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.back().back().data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareSplit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only per-iteration runs with iterations are kept, and aggregate rows are skipped; the mean
  // real time per iteration is stored under the full benchmark name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds[run.benchmark_name()] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The names carry the "/min_time:1.000" suffix that the library appends for MinTime(1.0).
  const auto reader = reporter.seconds.find("BM_ReadPluFile/min_time:1.000");
  const auto bare = reporter.seconds.find("BM_BareSplit/min_time:1.000");
  // The ratio is printed only when both benchmarks ran (a filter may skip one) and the divisor is
  // nonzero.
  if (reader != reporter.seconds.end() && bare != reporter.seconds.end() && bare->second > 0) {
    std::printf("ReadPluFile / bare split: %.2f (target: within 2x)\n",
                reader->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
