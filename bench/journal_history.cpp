// The store's journal and what a run pays for it, as whole processes of
// `vexilo-import localhost EXE`:
//
// 1. One file taken by a store with a long history, next to the same run on
//    a store with no journal. The history is 1,000,000 lines (a third of a
//    million files consumed) written as an earlier version left it; the
//    first run compacts it once (its time and peak resident size printed),
//    and the runs measured then take one file each. Also printed: the same
//    with the journal at its fullest before a compaction (just under the
//    size that starts one).
// 2. A backlog of 1,000 files whose content came before (one content,
//    delivered a thousand times before under other names and consumed),
//    next to a backlog of 1,000 files never seen, each on a journal of the
//    same length.
//
// Printed last, the ratios and their targets: history / empty at most 1.1x
// with a peak resident size of at most 10 MB; content seen / new at most
// 1.2x.
//
// Usage: bench_journal_history [RUNS [HISTORY_LINES [BACKLOG]]]
//        (default 9 runs, 1000000 lines, 1000 files)
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "whole_process.h"

namespace {

namespace fs = std::filesystem;
using vexilo::bench::BenchDirectory;
using vexilo::bench::Median;
using vexilo::bench::ProcessSample;
using vexilo::bench::RunProcess;

constexpr const char* kName = "bench_journal_history";

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", kName, what.c_str());
  std::exit(1);
}

const std::string& Importer() {
  static const std::string path = std::string(VEXILO_BIN_DIR) + "/vexilo-import";
  return path;
}

// A digest-like text for file `n` of a series: 64 hex digits, distinct per
// (series, n).
std::string Digest(int series, long n) {
  char text[128];
  std::snprintf(text, sizeof text, "%02x%014lx%048lx", series, static_cast<unsigned long>(n),
                static_cast<unsigned long>(n) * 2654435761UL);
  return std::string(text, 64);
}

// One journal line as the importer writes it.
std::string Line(const char* event, const std::string& file, const std::string& digest, long size) {
  return std::string("{\"archive\":\"") +
         (std::string(event) == "consumed" ? "C:\\\\Store\\\\EXEmnt\\\\" + file : "") +
         "\",\"cause\":\"\",\"digest\":\"" + digest + "\",\"event\":\"" + event + "\",\"file\":\"" +
         file + "\",\"kind\":\"EXE\",\"mtime\":1700000000,\"of\":1,\"records\":1,\"run\":" +
         "\"20260101T000000Z-4242\",\"size\":" + std::to_string(size) +
         ",\"time\":\"2026-01-01T00:00:00Z\"}\n";
}

// Files consumed: three lines each, until the journal holds `lines` lines
// or `bytes` bytes, whichever comes first.
void WriteHistory(const std::string& path, long lines, long bytes, int series,
                  const std::string& sameDigest = "", long size = 12) {
  std::ofstream out(path, std::ios::binary);
  long written = 0;
  long length = 0;
  for (long n = 0; written + 3 <= lines; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Q%07ld.EXE", n);
    const std::string digest = sameDigest.empty() ? Digest(series, n) : sameDigest;
    std::string three;
    for (const char* event : {"begin", "applied", "consumed"})
      three += Line(event, name, digest, size);
    if (length + static_cast<long>(three.size()) > bytes) break;
    out << three;
    written += 3;
    length += static_cast<long>(three.size());
  }
}

struct Store {
  std::string root, inbound, pos, journal;
};

// A store tree made by the importer itself, under `base`, with a journal
// written by `journal` (nothing when null).
template <typename Writer>
Store MakeStore(const std::string& base, Writer&& journal) {
  Store store;
  store.root = base + "/vexilo-journal-bench-XXXXXX";
  if (::mkdtemp(store.root.data()) == nullptr) Fail("cannot make a directory under " + base);
  ::setenv("VEXILO_ROOT", store.root.c_str(), 1);
  if (::chdir(store.root.c_str()) != 0) Fail("cannot enter " + store.root);
  RunProcess(kName, {Importer(), "localhost", "EXE"});
  store.inbound = store.root + "/C/Store/Inbound";
  store.pos = store.root + "/C/POS";
  store.journal = store.root + "/C/Store/vexilo-journal.jsonl";
  if (!fs::is_directory(store.inbound)) Fail("the importer made no store tree under " + store.root);
  fs::create_directories(store.pos);
  fs::remove(store.journal);
  journal(store.journal);
  return store;
}

void Enter(const Store& store) {
  ::setenv("VEXILO_ROOT", store.root.c_str(), 1);
  if (::chdir(store.root.c_str()) != 0) Fail("cannot enter " + store.root);
}

void Remove(const Store& store) {
  std::error_code ignored;
  fs::remove_all(store.root, ignored);
}

// A small executable waiting, written a minute ago (long finished).
void Waiting(const Store& store, const std::string& name, const std::string& content) {
  const std::string path = store.inbound + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  const time_t minuteAgo = ::time(nullptr) - 60;
  const timeval times[2] = {{minuteAgo, 0}, {minuteAgo, 0}};
  ::utimes(path.c_str(), times);
}

void CheckTaken(const Store& store) {
  if (!fs::is_empty(store.inbound)) Fail("a file was left waiting in " + store.inbound);
}

// One run taking one new file; its time and peak resident size.
ProcessSample TakeOne(const Store& store, int n) {
  Enter(store);
  Waiting(store, "ONE" + std::to_string(n) + ".EXE", "MZ one " + std::to_string(n) + "\n");
  const ProcessSample sample = RunProcess(kName, {Importer(), "localhost", "EXE"});
  CheckTaken(store);
  return sample;
}

struct Series {
  double medianMs = 0;
  long peakKb = 0;
};

// A backlog of `files` executables taken by one run, on a journal of
// `files` files consumed before: with `seen`, every waiting file holds the
// content those had; otherwise each holds content never seen.
double Backlog(const std::string& base, int files, bool seen) {
  const std::string content = "MZ the same content\n";
  const Store store = MakeStore(base, [&](const std::string& journal) {
    WriteHistory(journal, 3L * files, 1L << 40, 3,
                 seen ? vexilo::platform::Sha256Hex(content) : std::string(),
                 static_cast<long>(content.size()));
  });
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%06d.EXE", i);
    Waiting(store, name, seen ? content : "MZ new " + std::to_string(i) + "\n");
  }
  Enter(store);
  const double ms = RunProcess(kName, {Importer(), "localhost", "EXE"}).wallMs;
  CheckTaken(store);
  Remove(store);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const long historyLines = argc > 2 ? std::max(3L, std::atol(argv[2])) : 1000000L;
  const int backlog = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
  const std::string base = BenchDirectory();
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  ::unsetenv("VEXILO_METRICS_DIR");

  // 1. One file, on no journal and on a long history.
  const Store empty = MakeStore(base, [](const std::string&) {});
  const Store history = MakeStore(
      base, [&](const std::string& journal) { WriteHistory(journal, historyLines, 1L << 40, 1); });
  const auto historyBytes = static_cast<long>(fs::file_size(history.journal));
  const ProcessSample compaction = TakeOne(history, 1000000);
  const Store fullest = MakeStore(base, [&](const std::string& journal) {
    // Just under the size that starts a compaction (512 KB).
    WriteHistory(journal, historyLines, (512L << 10) - 4096, 2);
  });
  Series emptyRuns, historyRuns, fullestRuns;
  // Interleaved, so that the machine's moods fall on all three alike.
  std::vector<double> e, h, f;
  for (int i = 0; i < runs; ++i) {
    const ProcessSample a = TakeOne(empty, i);
    const ProcessSample b = TakeOne(history, i);
    const ProcessSample c = TakeOne(fullest, i);
    e.push_back(a.wallMs);
    h.push_back(b.wallMs);
    f.push_back(c.wallMs);
    emptyRuns.peakKb = std::max(emptyRuns.peakKb, a.maxRssKb);
    historyRuns.peakKb = std::max(historyRuns.peakKb, b.maxRssKb);
    fullestRuns.peakKb = std::max(fullestRuns.peakKb, c.maxRssKb);
  }
  emptyRuns.medianMs = Median(e);
  historyRuns.medianMs = Median(h);
  fullestRuns.medianMs = Median(f);
  const auto liveBytes = static_cast<long>(fs::file_size(history.journal));
  const std::string olderPath = history.root + "/C/Store/vexilo-journal.1.jsonl";
  const long olderBytes = fs::exists(olderPath) ? static_cast<long>(fs::file_size(olderPath)) : 0L;
  Remove(empty);
  Remove(history);
  Remove(fullest);

  // 2. A backlog of content seen before, and of new content.
  std::vector<double> seenMs, newMs;
  const int backlogRuns = std::max(1, runs / 3);
  for (int i = 0; i < backlogRuns; ++i) {
    seenMs.push_back(Backlog(base, backlog, true));
    newMs.push_back(Backlog(base, backlog, false));
  }

  std::printf("the store's journal and one unattended run (store under %s)\n", base.c_str());
  std::printf("  history of %ld lines (%.1f MB): the one compaction  %10.1f ms  peak %6.1f MB\n",
              historyLines, static_cast<double>(historyBytes) / 1048576.0, compaction.wallMs,
              static_cast<double>(compaction.maxRssKb) / 1024.0);
  std::printf("    after it: journal %.2f MB, older generation %.1f MB\n",
              static_cast<double>(liveBytes) / 1048576.0,
              static_cast<double>(olderBytes) / 1048576.0);
  std::printf("  one file, no journal              median %8.1f ms  peak %6.1f MB (%d runs)\n",
              emptyRuns.medianMs, static_cast<double>(emptyRuns.peakKb) / 1024.0, runs);
  std::printf("  one file, %ld-line history   median %8.1f ms  peak %6.1f MB (%d runs)\n",
              historyLines, historyRuns.medianMs, static_cast<double>(historyRuns.peakKb) / 1024.0,
              runs);
  std::printf("  one file, journal just under 512 KB median %8.1f ms  peak %6.1f MB (%d runs)\n",
              fullestRuns.medianMs, static_cast<double>(fullestRuns.peakKb) / 1024.0, runs);
  std::printf("  backlog of %d files, content seen  median %8.1f ms (%d runs)\n", backlog,
              Median(seenMs), backlogRuns);
  std::printf("  backlog of %d files, content new   median %8.1f ms (%d runs)\n", backlog,
              Median(newMs), backlogRuns);
  std::printf("ratio one file with history / no journal: %.2fx (target at most 1.1x)\n",
              historyRuns.medianMs / emptyRuns.medianMs);
  std::printf("peak resident size with history: %.1f MB (target at most 10 MB)\n",
              static_cast<double>(historyRuns.peakKb) / 1024.0);
  std::printf("ratio one file, journal just under 512 KB / no journal: %.2fx\n",
              fullestRuns.medianMs / emptyRuns.medianMs);
  std::printf("ratio backlog content seen / new: %.2fx (target at most 1.2x)\n",
              Median(seenMs) / Median(newMs));
  return 0;
}
