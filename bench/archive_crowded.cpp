// One apply whose archive directory is crowded, as whole processes: a
// recipe-explosion file applied by `vexilo-import localhost EXP` (INV-R
// looked up, the file archived as the new generation 000 of a young EXPmnt
// family: one generation before it, so the rotation asks for a hundred
// names that do not exist yet; consumed), once on a store whose EXPmnt holds
// only the family and once on a store whose EXPmnt also holds 10,000
// unrelated files. The family is set back before every apply. The two
// alternate A B A B after a warm-up. Printed: the median wall time of each
// and, last, the median of the pairwise ratios crowded / plain (target at
// most 1.5).
//
// The stores lie under $VEXILO_BENCH_DIR, else /dev/shm when there is one,
// else the temporary directory (see unattended_backlog.cpp).
//
// Usage: bench_archive_crowded [RUNS [UNRELATED]]   (default 30 pairs, 10000 files)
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

constexpr const char* kName = "bench_archive_crowded";
constexpr int kGenerations = 101;
constexpr std::size_t kRecordSize = 256;
constexpr std::size_t kKeyLength = 22;

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
  std::exit(1);
}

void Write(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) Fail("cannot write " + path);
}

// A record naming an item; blank-padded key, then filler to 256 bytes.
std::string Record(const std::string& key) {
  std::string record = key;
  record.resize(kKeyLength, ' ');
  for (std::size_t i = kKeyLength; i < kRecordSize; ++i) record += static_cast<char>('a' + i % 26);
  return record;
}

struct Store {
  std::string root;
  std::string database;  // the run's working directory, holding INV-R
  std::string waiting;   // where the file to apply is put
  std::string archive;   // EXPmnt
};

std::string GenerationPath(const Store& store, int n) {
  char name[32];
  std::snprintf(name, sizeof name, "/EXP_BIN.%03d", n);
  return store.archive + name;
}

Store MakeStore(const std::string& base, int unrelated) {
  Store store;
  store.root = base + "/vexilo-crowded-XXXXXX";
  if (::mkdtemp(store.root.data()) == nullptr) Fail("cannot make a directory under " + base);
  store.database = store.root + "/db";
  fs::create_directories(store.database);
  ::setenv("VEXILO_ROOT", store.root.c_str(), 1);
  if (::chdir(store.database.c_str()) != 0) Fail("cannot enter " + store.database);
  const std::string bin = VEXILO_BIN_DIR;
  RunProcess(kName, {bin + "/vexilo-import", "localhost", "EXP"});
  std::string items;
  for (int i = 0; i < 50; ++i)
    items += "ITEM" + std::to_string(10000 + i) + ",item " + std::to_string(i) + "\n";
  Write(store.root + "/items.txt", items);
  RunProcess(kName, {bin + "/invdb", "create", "-C", store.database, store.root + "/items.txt"});

  const std::string& archive = store.archive = store.root + "/C/Store/EXPmnt";
  store.waiting = store.root + "/C/Store/Inbound/EXP_BIN.001";
  if (!fs::is_directory(archive)) Fail("the importer made no store tree under " + store.root);
  for (int i = 0; i < unrelated; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "/unrelated-%05d.dat", i);
    Write(archive + name, "x");
  }
  return store;
}

// Applies one waiting file (an item the database does not hold: looked up,
// nothing deleted) and checks that it was consumed.
double ApplyOnce(const Store& store) {
  std::error_code ignored;
  for (int n = 1; n < kGenerations; ++n) fs::remove(GenerationPath(store, n), ignored);
  Write(GenerationPath(store, 0), Record("OLD"));
  Write(store.waiting, Record("NOSUCHITEM"));
  ::setenv("VEXILO_ROOT", store.root.c_str(), 1);
  if (::chdir(store.database.c_str()) != 0) Fail("cannot enter " + store.database);
  const double ms =
      RunProcess(kName, {std::string(VEXILO_BIN_DIR) + "/vexilo-import", "localhost", "EXP"})
          .wallMs;
  if (fs::exists(store.waiting)) Fail(store.waiting + " was not consumed");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const int unrelated = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
  constexpr int kWarmUp = 3;
  const std::string base = BenchDirectory();
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  ::unsetenv("VEXILO_METRICS_DIR");

  const Store plain = MakeStore(base, 0);
  const Store crowded = MakeStore(base, unrelated);
  for (int i = 0; i < kWarmUp; ++i) {
    ApplyOnce(plain);
    ApplyOnce(crowded);
  }
  std::vector<double> plainMs, crowdedMs, ratios;
  for (int i = 0; i < runs; ++i) {
    const double a = ApplyOnce(plain);
    const double b = ApplyOnce(crowded);
    plainMs.push_back(a);
    crowdedMs.push_back(b);
    ratios.push_back(b / a);
  }
  std::error_code ignored;
  fs::remove_all(plain.root, ignored);
  fs::remove_all(crowded.root, ignored);

  std::printf(
      "one EXP apply into a young EXPmnt family, %d runs each (A B A B after %d warm-up pairs; "
      "under %s)\n",
      runs, kWarmUp, base.c_str());
  std::printf("  %-44s median %8.2f ms\n", "EXPmnt holding only the family", Median(plainMs));
  std::printf("  %-44s median %8.2f ms\n",
              ("EXPmnt also holding " + std::to_string(unrelated) + " unrelated files").c_str(),
              Median(crowdedMs));
  std::printf("ratio crowded / plain (median of pairs): %.2fx (target at most 1.5x)\n",
              Median(ratios));
  return 0;
}
