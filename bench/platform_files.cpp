// Costs of the platform layer's file operations on a real temporary root:
// mapping a path whose last name is missing (the case-insensitive lookup
// reads the whole directory), searching a crowded Inbound, reading and copying
// a maintenance file with the writer check, and the /proc scan fallback.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/find_files.h"
#include "platform/guarded_read.h"
#include "platform/open_writers.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace vexilo::platform;

// A temporary VEXILO_ROOT with an Inbound of `files` entries.
class BenchRoot {
 public:
  // Same root pattern as elsewhere: a fresh mkdtemp directory, VEXILO_ROOT overwritten, Inbound
  // and PLUmnt created, then `files` one-byte entries. With files=0 only the directories exist.
  explicit BenchRoot(int files) {
    std::string templ = (fs::temp_directory_path() / "vexilo-bench-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
    ::setenv("VEXILO_ROOT", path_.c_str(), 1);
    fs::create_directories(path_ + "/C/Store/Inbound");
    fs::create_directories(path_ + "/C/Store/PLUmnt");
    for (int i = 0; i < files; ++i) {
      char name[64];
      // %05d pads the index to five digits, so i=42 gives GIV_Maintenance.00042, the name
      // BM_MapPathOfExistingName looks up.
      std::snprintf(name, sizeof name, "/C/Store/Inbound/GIV_Maintenance.%05d", i);
      std::ofstream(path_ + name) << "x";
    }
  }
  ~BenchRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copying is deleted because each copy's destructor would remove the same directory.
  BenchRoot(const BenchRoot&) = delete;
  BenchRoot& operator=(const BenchRoot&) = delete;
  void Write(const std::string& relative, const std::string& content) const {
    std::ofstream(path_ + "/" + relative, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

// FDN_Maintenance.001 is never created in this root, so every call measures a miss. The arguments
// 100, 1000 and 10000 set the Inbound size it runs against.
void BM_MapPathOfMissingName(benchmark::State& state) {
  const BenchRoot root(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(FileExists("C:\\Store\\Inbound\\FDN_Maintenance.001"));
}
BENCHMARK(BM_MapPathOfMissingName)->Arg(100)->Arg(1000)->Arg(10000);

// The hit, against the largest Inbound, for comparison with the miss.
void BM_MapPathOfExistingName(benchmark::State& state) {
  const BenchRoot root(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(FileExists("C:\\Store\\Inbound\\GIV_Maintenance.00042"));
}
BENCHMARK(BM_MapPathOfExistingName)->Arg(10000);

void BM_FindFiles(benchmark::State& state) {
  const BenchRoot root(static_cast<int>(state.range(0)));
  // The pattern matches every one of the range(0) entries, so items processed counts entries per
  // call.
  for (auto _ : state)
    benchmark::DoNotOptimize(FindFiles("C:\\Store\\Inbound\\GIV_Maintenance.*", true));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindFiles)->Arg(1000)->Arg(10000);

// No Inbound entries, only the one file, of 64 << 10 = 65536 or 4 << 20 = 4194304 bytes.
void BM_ReadWholeFile(benchmark::State& state) {
  const BenchRoot root(0);
  root.Write("C/Store/Inbound/FDN_Maintenance.001",
             std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  // The same string is reused across iterations.
  std::string content;
  for (auto _ : state) {
    if (ReadWholeFile("C:\\Store\\Inbound\\FDN_Maintenance.001", content) != ReadStatus::Ok) {
      state.SkipWithError("read failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWholeFile)->Arg(64 << 10)->Arg(4 << 20);

void BM_CopyFile(benchmark::State& state) {
  const BenchRoot root(0);
  root.Write("C/Store/Inbound/FDN_Maintenance.001",
             std::string(static_cast<std::size_t>(state.range(0)), 'x'));
  // Each iteration copies over the same destination in PLUmnt.
  for (auto _ : state) {
    if (!CopyFile("C:\\Store\\Inbound\\FDN_Maintenance.001",
                  "C:\\Store\\PLUmnt\\FDN_Maintenance.csv")) {
      state.SkipWithError("copy failed");
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CopyFile)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_ScanForWriters(benchmark::State& state) {
  // st is zero-initialized, so a failed stat passes device and inode 0.
  struct stat st {};
  ::stat("/proc/self/exe", &st);
  for (auto _ : state) benchmark::DoNotOptimize(ScanForWriters(st.st_dev, st.st_ino, -1));
}
BENCHMARK(BM_ScanForWriters)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
