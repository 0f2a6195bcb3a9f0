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
#include "intake/readers.h"
#include "ui/headless_view.h"

namespace {

constexpr int kRows = 100000;
constexpr const char* kFileName = "FDN_Maintenance.001";

// A temporary store root holding one FDN file; removed at exit.
struct BenchStore {
  BenchStore() {
    std::string templ = (std::filesystem::temp_directory_path() / "vexilo-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    root = templ;
    setenv("VEXILO_ROOT", root.c_str(), 1);
    const std::filesystem::path inbound = std::filesystem::path(root) / "C" / "Store" / "Inbound";
    std::filesystem::create_directories(inbound);
    linuxPath = (inbound / kFileName).string();

    std::ofstream out(linuxPath, std::ios::binary);
    out << "PLU,ShortDescr,LongDescr,Price1,Price2,Tax,Class,Call,Dept,Catg,Price3,Price4\r\n";
    std::string line;
    for (int i = 0; i < kRows; ++i) {
      line = std::to_string(10000 + i) + ",ITEM " + std::to_string(i) + ",Long description~ number " +
             std::to_string(i) + ",1.99,2.49,1,2,0,10,20,0.00,0.00,9.99,0,0,0,1,0,0";
      for (int field = 19; field < 32; ++field) line += ",0";
      line += ",REF" + std::to_string(i) + "\r\n";
      out << line;
    }
  }
  ~BenchStore() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::string root;
  std::string linuxPath;
};

BenchStore& Store() {
  static BenchStore store;
  return store;
}

void BM_ReadPluFile(benchmark::State& state) {
  Store();
  vexilo::HeadlessView view;
  vexilo::Run run(view);
  run.paths = vexilo::ComputeStorePaths("", "BENCH");
  vexilo::SetupPluColumns(run);
  run.state.marker = vexilo::SourceMarker::Inbound;
  run.state.selectedFileName = kFileName;
  for (auto _ : state) {
    vexilo::ReadPluFile(run);
    if (run.detail.RowCount() != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(run.detail.CellText(kRows - 1, 31).data());
  }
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
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      std::vector<std::string>& cells = rows.emplace_back();
      cells.reserve(33);
      std::size_t start = 0;
      for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.emplace_back(line.substr(start, comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
      }
    }
    if (rows.size() != kRows + 1) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(rows.back().back().data());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareSplit)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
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
  const auto reader = reporter.seconds.find("BM_ReadPluFile/min_time:1.000");
  const auto bare = reporter.seconds.find("BM_BareSplit/min_time:1.000");
  if (reader != reporter.seconds.end() && bare != reporter.seconds.end() && bare->second > 0) {
    std::printf("ReadPluFile / bare split: %.2f (target: within 2x)\n", reader->second / bare->second);
  }
  benchmark::Shutdown();
  return 0;
}
