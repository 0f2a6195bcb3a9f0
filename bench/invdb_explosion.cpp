// Recipe explosion of 20,000 records against an INV-R database of 30,000
// items, next to a bare loop that makes the same 256-byte reads and writes at
// the same offsets of the same files (replayed from a trace of the update).
// Reported: records per second, block reads and writes per record, and the
// lower bound for them (each record's lookup path through an ideal 12-slot
// LRU cache, one item read and write, each dirty node written once per
// eviction). The ratio update / bare loop is printed last; the target is 1.5.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/store_paths.h"
#include "invdb/inv_file.h"
#include "invdb/inv_index.h"
#include "invdb/recipe_explosion.h"
#include "invdb_bench_store.h"

namespace {

constexpr int kItems = 30000;
constexpr int kRecords = 20000;

// A store root with the database in db/ (the working directory) and the EXP
// records in memory; removed at exit.
struct Bench {
  Bench() {
    std::string templ =
        (std::filesystem::temp_directory_path() / "vexilo-bench-invdb-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    root = templ;
    setenv("VEXILO_ROOT", root.c_str(), 1);
    setenv("VEXILO_COMPUTERNAME", "STORE7", 1);
    for (const char* dir : {"C/Store/Inbound", "C/Store/EXPmnt", "db"})
      std::filesystem::create_directories(root + "/" + dir);
    if (::chdir((root + "/db").c_str()) != 0) std::abort();

    database = vexilo::bench::BuildStockDatabase(kItems);
    std::vector<int> chosen(kItems);
    for (int i = 0; i < kItems; ++i) chosen[i] = i;
    std::mt19937 random(7);
    std::shuffle(chosen.begin(), chosen.end(), random);
    for (int r = 0; r < kRecords; ++r) {
      std::string record = vexilo::bench::StockKey(chosen[r]);
      record.resize(256, 'r');
      records += record;
    }
  }
  ~Bench() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  void Restore() const {
    vexilo::bench::WriteWholeFile(root + "/db/INV-R", database.data);
    vexilo::bench::WriteWholeFile(root + "/db/INV-R.XXX", database.index);
  }

  // The update as ApplyRecipeExplosion runs it, without reading the file and
  // archiving: open, every record, close.
  void Update() const {
    vexilo::InvDatabase inventory;
    std::uint8_t record[256];
    for (int r = 0; r < kRecords; ++r) {
      std::memcpy(record, records.data() + static_cast<std::size_t>(r) * 256, 256);
      if (vexilo::ApplyExplosionRecord(inventory, record) != vexilo::ExplosionOutcome::Deleted)
        std::abort();
    }
    if (!inventory.Close()) std::abort();
  }

  std::string root;
  vexilo::inv::BuiltDatabase database;
  std::string records;
};

Bench& TheBench() {
  static Bench bench;
  return bench;
}

struct Transfer {
  bool index;
  bool write;
  off_t offset;
};

std::vector<vexilo::InvBlockEvent> TraceUpdate() {
  Bench& bench = TheBench();
  bench.Restore();
  std::vector<vexilo::InvBlockEvent> events;
  vexilo::BlockStats() = vexilo::InvBlockStats{};
  vexilo::BlockStats().events = &events;
  bench.Update();
  vexilo::BlockStats().events = nullptr;
  return events;
}

std::vector<Transfer> Transfers(const std::vector<vexilo::InvBlockEvent>& events) {
  using vexilo::InvBlockEvent;
  std::vector<Transfer> transfers;
  for (const InvBlockEvent& e : events) {
    const off_t offset = static_cast<off_t>(vexilo::inv::BlockOffset(e.block));
    if (e.kind == InvBlockEvent::IndexRead) transfers.push_back({true, false, offset});
    if (e.kind == InvBlockEvent::IndexWrite) transfers.push_back({true, true, offset});
    if (e.kind == InvBlockEvent::DataRead) transfers.push_back({false, false, offset});
    if (e.kind == InvBlockEvent::DataWrite) transfers.push_back({false, true, offset});
  }
  return transfers;
}

// The same transfers with nothing around them: pread and pwrite of 256 bytes.
void BareLoop(const std::vector<Transfer>& transfers) {
  const std::string& root = TheBench().root;
  const int index = ::open((root + "/db/INV-R.XXX").c_str(), O_RDWR);
  const int data = ::open((root + "/db/INV-R").c_str(), O_RDWR);
  std::uint8_t buffer[256] = {};
  for (const Transfer& t : transfers) {
    const int fd = t.index ? index : data;
    const ssize_t moved =
        t.write ? ::pwrite(fd, buffer, 256, t.offset) : ::pread(fd, buffer, 256, t.offset);
    if (moved != 256) std::abort();
  }
  ::close(index);
  ::close(data);
}

// Reads and writes of an ideal 12-slot LRU cache over the same node fetches
// (a hit makes a node the youngest), plus the item transfers.
struct LowerBound {
  std::uint64_t reads = 0;
  std::uint64_t writes = 0;
};

LowerBound LruBound(const std::vector<vexilo::InvBlockEvent>& events) {
  using vexilo::InvBlockEvent;
  LowerBound bound;
  std::list<std::uint16_t> order;  // front: youngest
  std::map<std::uint16_t, bool> dirty;
  for (const InvBlockEvent& e : events) {
    if (e.kind == InvBlockEvent::DataRead || e.kind == InvBlockEvent::DataWrite) {
      // Item blocks only (the headers and block 3 belong to open and close).
      if (e.block >= vexilo::inv::kFirstFreeBlock)
        ++(e.kind == InvBlockEvent::DataRead ? bound.reads : bound.writes);
      continue;
    }
    if (e.kind == InvBlockEvent::StoreDirty) {
      dirty[e.block] = true;
      continue;
    }
    if (e.kind != InvBlockEvent::Fetch) continue;
    const auto found = std::find(order.begin(), order.end(), e.block);
    if (found != order.end()) {
      order.erase(found);
    } else {
      ++bound.reads;
      if (order.size() == vexilo::kNodeCacheSlots) {
        const std::uint16_t evicted = order.back();
        order.pop_back();
        if (dirty[evicted]) ++bound.writes;
        dirty.erase(evicted);
      }
    }
    order.push_front(e.block);
  }
  for (const auto& [block, isDirty] : dirty) {
    if (isDirty && std::find(order.begin(), order.end(), block) != order.end()) ++bound.writes;
  }
  return bound;
}

void BM_RecipeExplosionUpdate(benchmark::State& state) {
  Bench& bench = TheBench();
  for (auto _ : state) {
    state.PauseTiming();
    bench.Restore();
    vexilo::BlockStats() = vexilo::InvBlockStats{};
    state.ResumeTiming();
    bench.Update();
  }
  const vexilo::InvBlockStats& stats = vexilo::BlockStats();
  state.counters["records/s"] =
      benchmark::Counter(kRecords, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["reads/record"] =
      static_cast<double>(stats.indexReads + stats.dataReads) / kRecords;
  state.counters["writes/record"] =
      static_cast<double>(stats.indexWrites + stats.dataWrites) / kRecords;
}
BENCHMARK(BM_RecipeExplosionUpdate)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareTransferLoop(benchmark::State& state) {
  const std::vector<Transfer> transfers = Transfers(TraceUpdate());
  for (auto _ : state) {
    state.PauseTiming();
    TheBench().Restore();
    state.ResumeTiming();
    BareLoop(transfers);
  }
  state.counters["transfers"] = static_cast<double>(transfers.size());
}
BENCHMARK(BM_BareTransferLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  Bench& bench = TheBench();
  const std::vector<vexilo::InvBlockEvent> events = TraceUpdate();
  const vexilo::InvBlockStats counted = vexilo::BlockStats();
  const std::vector<Transfer> transfers = Transfers(events);
  const LowerBound bound = LruBound(events);

  std::vector<double> update, bare;
  for (int round = 0; round < 7; ++round) {
    bench.Restore();
    update.push_back(Seconds([&] { bench.Update(); }));
    bench.Restore();
    bare.push_back(Seconds([&] { BareLoop(transfers); }));
  }
  const double updateSeconds = Median(update);
  const double bareSeconds = Median(bare);
  const double reads = static_cast<double>(counted.indexReads + counted.dataReads) / kRecords;
  const double writes = static_cast<double>(counted.indexWrites + counted.dataWrites) / kRecords;
  std::printf("\nrecipe explosion: %d records against %d items (%d levels)\n", kRecords, kItems,
              bench.database.levels);
  std::printf("update:    %.1f ms, %.0f records/s\n", updateSeconds * 1e3,
              kRecords / updateSeconds);
  std::printf("bare loop: %.1f ms, %zu transfers\n", bareSeconds * 1e3, transfers.size());
  std::printf("block reads per record:  %.3f (index %.3f, data %.3f); lower bound %.3f\n", reads,
              static_cast<double>(counted.indexReads) / kRecords,
              static_cast<double>(counted.dataReads) / kRecords,
              static_cast<double>(bound.reads) / kRecords);
  std::printf("block writes per record: %.3f (index %.3f, data %.3f); lower bound %.3f\n", writes,
              static_cast<double>(counted.indexWrites) / kRecords,
              static_cast<double>(counted.dataWrites) / kRecords,
              static_cast<double>(bound.writes) / kRecords);
  std::printf("ratio update / bare loop: %.2f (target 1.5 or less)\n", updateSeconds / bareSeconds);
  return 0;
}
