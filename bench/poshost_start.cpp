// Start of pos-host on a large record journal, as whole processes: a journal
// of 1,000,000 writes over 10,000 keys (about 266 MB, a long-running store
// host that was never stopped cleanly). pos-host is timed from its exec until
// its "listening" line, then killed (so the journal stays as it is for the
// next run); next to it, a minimal program that only reads the same file in
// 1 MiB chunks and checks every entry's CRC-32. The two alternate A B A B
// after a warm-up; each child is started with fork and execve and reaped
// with wait4 for its resource usage. Printed: the median time and peak
// resident size of each and, last, the two ratios:
//   start time   pos-host / stream-and-check (median of pairs), target <= 1.5
//   peak RSS     pos-host / (2 x live record bytes + 20 MiB),   target <= 1.0
//
// Usage: bench_poshost_start [RUNS] [POS_HOST]
//   RUNS      pairs to time (default 15)
//   POS_HOST  the pos-host program to measure (default: this build's), so
//             that another build can be measured against the same floor
//
// fork rather than vfork/posix_spawn: see bench/startup.cpp (the peak of the
// address space a child replaces would be folded into its ru_maxrss).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "whole_process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWrites = 1000000;
constexpr int kKeys = 10000;
constexpr std::size_t kRecordBytes = 258;  // host record and trailer
constexpr double kMiB = 1024.0 * 1024.0;

using Sample = vexilo::bench::ProcessSample;
using vexilo::bench::Median;
using vexilo::bench::NowMs;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_poshost_start: %s\n", what.c_str());
  std::exit(1);
}

void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The journal pos-host would have written for kWrites writes cycling through
// kKeys PLU keys, each write with different record bytes.
void WriteJournal(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail("cannot create " + path);
  std::string chunk = "VXPOSJ01";
  for (int i = 0; i < kWrites; ++i) {
    char key[23];
    std::snprintf(key, sizeof key, "18%05d               ", i % kKeys);
    std::string record(key, 22);
    for (std::size_t b = record.size(); b < kRecordBytes - 2; ++b)
      record += static_cast<char>((i * 31 + b) & 0x7F);
    record += std::string(2, '\0');
    PutU32(chunk, static_cast<std::uint32_t>(record.size()));
    PutU32(chunk, static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0),
                                                     reinterpret_cast<const Bytef*>(record.data()),
                                                     static_cast<uInt>(record.size()))));
    chunk += record;
    if (chunk.size() >= (1u << 20)) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size())
        Fail("cannot write " + path);
      chunk.clear();
    }
  }
  if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size() || std::fclose(f) != 0) {
    Fail("cannot write " + path);
  }
}

std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// pos-host, killed once it listens.
Sample Reap(pid_t pid, const std::string& name, double start) {
  Sample sample;
  const int status = vexilo::bench::Reap(pid, sample);
  sample.wallMs = NowMs() - start;
  if (status == -1 || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    Fail(name + " did not end as expected (status " + std::to_string(status) + ")");
  }
  return sample;
}

// The minimal program: exec to exit.
Sample RunBaseline(const std::vector<std::string>& args) {
  return vexilo::bench::RunProcess("bench_poshost_start", args);
}

// pos-host: exec until its "listening" line on standard output, then killed.
Sample RunHost(const std::vector<std::string>& args) {
  std::vector<char*> argv = Argv(args);
  int out[2];
  if (::pipe(out) != 0) Fail("pipe failed");
  const double start = NowMs();
  const pid_t pid = ::fork();
  if (pid < 0) Fail("fork failed");
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  ::close(out[1]);
  std::string line;
  char buffer[256];
  while (line.find('\n') == std::string::npos) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  const double listening = NowMs();
  ::close(out[0]);
  if (line.find("listening") == std::string::npos) {
    ::kill(pid, SIGKILL);
    Reap(pid, args[0], start);
    Fail(args[0] + " did not start listening: \"" + line + "\"");
  }
  ::kill(pid, SIGKILL);
  Sample sample = Reap(pid, args[0], start);
  sample.wallMs = listening - start;
  return sample;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const std::string bin = VEXILO_BIN_DIR;
  const std::string posHost = argc > 2 ? argv[2] : bin + "/pos-host";
  constexpr int kWarmUp = 2;

  std::string templ = (fs::temp_directory_path() / "vexilo-poshost-start-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr) Fail("mkdtemp failed");
  const std::string root = templ;
  const std::string journal = root + "/host.records";
  WriteJournal(journal);
  const auto journalBytes = static_cast<double>(fs::file_size(journal));

  const std::vector<std::string> host = {posHost, "--store", journal,    "--port",
                                         "0",     "--bind",  "127.0.0.1"};
  const std::vector<std::string> minimal = {bin + "/poshost_stream_crc", journal};
  for (int i = 0; i < kWarmUp; ++i) {
    RunHost(host);
    RunBaseline(minimal);
  }
  if (fs::file_size(journal) != static_cast<std::uintmax_t>(journalBytes))
    Fail("pos-host changed the journal");

  std::vector<double> hostMs, minimalMs, ratios;
  long hostPeakKb = 0, minimalPeakKb = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample a = RunHost(host);
    const Sample b = RunBaseline(minimal);
    hostMs.push_back(a.wallMs);
    minimalMs.push_back(b.wallMs);
    ratios.push_back(a.wallMs / b.wallMs);
    hostPeakKb = std::max(hostPeakKb, a.maxRssKb);
    minimalPeakKb = std::max(minimalPeakKb, b.maxRssKb);
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);

  const double liveBytes = static_cast<double>(kKeys) * kRecordBytes;
  const double rssBudget = 2 * liveBytes + 20 * kMiB;
  std::printf(
      "pos-host start on a journal of %d writes over %d keys (%.1f MB), %d runs each (A B A B "
      "after %d "
      "warm-up pairs)\n",
      kWrites, kKeys, journalBytes / 1e6, runs, kWarmUp);
  std::printf("  %-40s median %8.2f ms   peak RSS %7.2f MiB\n", "pos-host, exec until listening",
              Median(hostMs), static_cast<double>(hostPeakKb) / 1024.0);
  std::printf("  %-40s median %8.2f ms   peak RSS %7.2f MiB\n", "stream read with CRC-32 check",
              Median(minimalMs), static_cast<double>(minimalPeakKb) / 1024.0);
  std::printf("  live record bytes %.2f MiB; RSS budget 2 x live + 20 MiB = %.2f MiB\n",
              liveBytes / kMiB, rssBudget / kMiB);
  std::printf(
      "ratio start time pos-host / stream-and-check (median of pairs): %.2fx (target <= 1.5)\n",
      Median(ratios));
  std::printf("ratio peak RSS pos-host / (2 x live + 20 MiB): %.2f (target <= 1.0)\n",
              static_cast<double>(hostPeakKb) * 1024.0 / rssBudget);
  return 0;
}
