// Loading a 100,000-row FDN maintenance file into the detail list through
// the window (a click on the Inbound row: read, model reset, paint), next to
// the headless reader on the same file. Then the window's response on that
// list: a scroll to the middle and a column sort, each with a repaint. The
// ratio window / headless is printed last; the window should add no more
// than half again the headless time. Runs on the offscreen platform.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QHeaderView>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/run.h"
#include "app/store_paths.h"
#include "cli/headless_view.h"
#include "fdn_bench_store.h"
#include "gui/import_window.h"
#include "gui/sort_list_view.h"
#include "intake/readers.h"

namespace {

using vexilo::bench::Store;
constexpr int kRows = vexilo::bench::kFdnRows;
constexpr const char* kFileName = vexilo::bench::kFdnFileName;

// The window on the bench store, shown, with the FDN file waiting in its
// Inbound list. Closed before the application object goes.
std::unique_ptr<vexilo::gui::ImportWindow> g_window;

vexilo::gui::ImportWindow& Window() {
  if (!g_window) {
    Store();
    g_window = std::make_unique<vexilo::gui::ImportWindow>("localhost");
    g_window->SetMessageSink([](const std::string&) {});
    if (!g_window->Initialise()) std::abort();
    g_window->show();
    QApplication::processEvents();
  }
  return *g_window;
}

void BM_HeadlessRead(benchmark::State& state) {
  Store();
  std::FILE* devNull = std::fopen("/dev/null", "w");
  vexilo::HeadlessView view(devNull, devNull);
  vexilo::Run run(view);
  run.paths = vexilo::ComputeStorePaths("localhost", "localhost");
  vexilo::SetupPluColumns(run);
  vexilo::LoadedFile file;
  file.marker = vexilo::SourceMarker::Inbound;
  file.name = kFileName;
  file.path = vexilo::SourcePathOf(run.paths, vexilo::MaintenanceKind::FDN, file.marker, file.name);
  for (auto _ : state) {
    vexilo::ReadPluFile(run, file);
    if (run.detail.RowCount() != kRows) state.SkipWithError("wrong row count");
  }
  std::fclose(devNull);
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_HeadlessRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WindowLoad(benchmark::State& state) {
  vexilo::gui::ImportWindow& window = Window();
  vexilo::gui::SortListView* detail = window.ListView(vexilo::kDetailListId);
  for (auto _ : state) {
    window.ClickFileRow(vexilo::kInboundListId, 0);
    detail->viewport()->repaint();
    if (detail->model()->rowCount() != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WindowScrollToMiddle(benchmark::State& state) {
  vexilo::gui::ImportWindow& window = Window();
  vexilo::gui::SortListView* detail = window.ListView(vexilo::kDetailListId);
  if (detail->model()->rowCount() != kRows) window.ClickFileRow(vexilo::kInboundListId, 0);
  int row = kRows / 2;
  for (auto _ : state) {
    detail->scrollTo(detail->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
    detail->viewport()->repaint();
    row = row == kRows / 2 ? 0 : kRows / 2;
  }
}
BENCHMARK(BM_WindowScrollToMiddle)->Unit(benchmark::kMicrosecond);

void BM_WindowColumnSort(benchmark::State& state) {
  vexilo::gui::ImportWindow& window = Window();
  vexilo::gui::SortListView* detail = window.ListView(vexilo::kDetailListId);
  if (detail->model()->rowCount() != kRows) window.ClickFileRow(vexilo::kInboundListId, 0);
  for (auto _ : state) {
    // As a header click: the row model sorts, the view shows it.
    emit detail->horizontalHeader()->sectionClicked(2);
    detail->viewport()->repaint();
  }
}
BENCHMARK(BM_WindowColumnSort)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        seconds[run.run_name.function_name] =
            run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_window.reset();
  const auto headless = reporter.seconds.find("BM_HeadlessRead");
  const auto window = reporter.seconds.find("BM_WindowLoad");
  if (headless != reporter.seconds.end() && window != reporter.seconds.end() &&
      headless->second > 0) {
    std::printf("window load / headless read: %.2f (target: at most 1.50)\n",
                window->second / headless->second);
  }
  benchmark::Shutdown();
  return 0;
}
