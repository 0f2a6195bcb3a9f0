// Re-applying an EXP file whose items are already deleted, against applying
// it the first time: the same 10,000 records against an INV-R of 30,000
// items, as whole processes (`vexilo-import localhost EXP` with the file in
// Inbound and the database in the working directory). Re-applying a kept
// generation is an ordinary path, and every deleted entry stays in the index
// for good, so a lookup must cost the tree path, not the deleted entries
// around its key.
//
// Two files: one naming a contiguous range of keys (one run of 10,000
// deleted entries afterwards, the worst case for a lookup that walks them)
// and one naming keys scattered at random. Each round restores the database,
// applies the file, then applies it again; the archive directory is emptied
// before every run, so both runs archive alike. Printed per file: the median
// wall times, the block reads per record of each apply (counted in-process
// through the same update), and last the ratios re-apply / first apply,
// whose target is 2 or less. Besides, the contiguous file written out ten
// times over (100,000 records, each key named ten times) applied once: its
// later nine records of each key look up keys the file itself deleted.
//
// Usage: bench_invdb_reapply [ROUNDS]   (default 5)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "invdb/inv_database.h"
#include "invdb/inv_file.h"
#include "invdb/recipe_explosion.h"
#include "invdb_bench_store.h"
#include "whole_process.h"

namespace {

namespace fs = std::filesystem;
using vexilo::bench::Median;
using vexilo::bench::StockKey;
using vexilo::bench::WriteWholeFile;

constexpr int kItems = 30000;
constexpr int kRecords = 10000;

// An EXP file naming `items`, in that order.
std::string ExpFile(const std::vector<int>& items) {
  std::string content;
  for (const int item : items) {
    std::string record = StockKey(item);
    record.resize(256, 'r');
    content += record;
  }
  return content;
}

class Store {
 public:
  Store() {
    std::string templ = (fs::temp_directory_path() / "vexilo-bench-reapply-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    root_ = templ;
    ::setenv("VEXILO_ROOT", root_.c_str(), 1);
    ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
    ::unsetenv("VEXILO_TRACE");
    for (const char* dir : {"C/Store/Inbound", "C/Store/EXPmnt", "db"})
      fs::create_directories(root_ + "/" + dir);
    if (::chdir((root_ + "/db").c_str()) != 0) std::abort();
    database_ = vexilo::bench::BuildStockDatabase(kItems);
  }
  ~Store() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  void Restore() const {
    WriteWholeFile(root_ + "/db/INV-R", database_.data);
    WriteWholeFile(root_ + "/db/INV-R.XXX", database_.index);
  }

  // One unattended EXP run with `file` waiting in Inbound; its wall time.
  double ImportMs(const std::string& file) const {
    std::error_code ignored;
    fs::remove_all(root_ + "/C/Store/EXPmnt", ignored);
    fs::create_directories(root_ + "/C/Store/EXPmnt");
    WriteWholeFile(root_ + "/C/Store/Inbound/EXP_BIN.000", file);
    const std::string importer = std::string(VEXILO_BIN_DIR) + "/vexilo-import";
    const double ms =
        vexilo::bench::RunProcess("bench_invdb_reapply", {importer, "localhost", "EXP"}).wallMs;
    if (fs::exists(root_ + "/C/Store/Inbound/EXP_BIN.000")) {
      std::fprintf(stderr, "bench_invdb_reapply: the EXP file was not applied\n");
      std::exit(1);
    }
    return ms;
  }

 private:
  std::string root_;
  vexilo::inv::BuiltDatabase database_;
};

// Block reads (index and data) of the update over `file`, in this process,
// on the database as it lies; `deleted` receives the items it deleted.
std::uint64_t CountReads(const std::string& file, int& deleted) {
  vexilo::BlockStats() = vexilo::InvBlockStats{};
  vexilo::InvDatabase database;
  std::uint8_t record[256];
  deleted = 0;
  for (std::size_t at = 0; at + 256 <= file.size(); at += 256) {
    std::memcpy(record, file.data() + at, 256);
    if (vexilo::ApplyExplosionRecord(database, record) == vexilo::ExplosionOutcome::Deleted)
      ++deleted;
  }
  if (!database.Close()) std::abort();
  const vexilo::InvBlockStats& stats = vexilo::BlockStats();
  return stats.indexReads + stats.dataReads;
}

struct Figures {
  const char* name;
  double firstMs = 0;
  double againMs = 0;
  double firstReads = 0;
  double againReads = 0;
};

Figures Measure(const char* name, const Store& store, const std::string& file, int rounds) {
  Figures figures{name};
  std::vector<double> first, again;
  for (int round = 0; round < rounds; ++round) {
    store.Restore();
    first.push_back(store.ImportMs(file));
    again.push_back(store.ImportMs(file));
  }
  figures.firstMs = Median(first);
  figures.againMs = Median(again);

  int deleted = 0;
  store.Restore();
  figures.firstReads = static_cast<double>(CountReads(file, deleted)) / kRecords;
  if (deleted != kRecords) std::abort();
  figures.againReads = static_cast<double>(CountReads(file, deleted)) / kRecords;
  if (deleted != 0) std::abort();
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const Store store;

  std::vector<int> range(kRecords);
  for (int i = 0; i < kRecords; ++i) range[i] = kItems / 3 + i;
  std::vector<int> scattered(kItems);
  for (int i = 0; i < kItems; ++i) scattered[i] = i;
  std::mt19937 random(7);
  std::shuffle(scattered.begin(), scattered.end(), random);
  scattered.resize(kRecords);

  const std::vector<Figures> all = {Measure("contiguous keys", store, ExpFile(range), rounds),
                                    Measure("scattered keys", store, ExpFile(scattered), rounds)};

  std::string tenTimes;
  for (int copy = 0; copy < 10; ++copy) tenTimes += ExpFile(range);
  std::vector<double> tenTimesMs;
  for (int round = 0; round < rounds; ++round) {
    store.Restore();
    tenTimesMs.push_back(store.ImportMs(tenTimes));
  }
  store.Restore();
  int deleted = 0;
  const double tenTimesReads =
      static_cast<double>(CountReads(tenTimes, deleted)) / (10.0 * kRecords);
  if (deleted != kRecords) std::abort();

  std::printf("EXP file of %d records against INV-R of %d items, %d rounds, whole processes\n",
              kRecords, kItems, rounds);
  for (const Figures& f : all) {
    std::printf("  %-16s first apply %8.1f ms (%.3f block reads/record)", f.name, f.firstMs,
                f.firstReads);
    std::printf("   re-apply %8.1f ms (%.3f block reads/record)\n", f.againMs, f.againReads);
  }
  std::printf("  each key ten times (%d records): first apply %8.1f ms (%.3f block reads/record)\n",
              10 * kRecords, Median(tenTimesMs), tenTimesReads);
  for (const Figures& f : all) {
    std::printf("ratio re-apply / first apply, %s: %.2f (target 2 or less)\n", f.name,
                f.againMs / f.firstMs);
  }
  return 0;
}
