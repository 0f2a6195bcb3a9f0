// The plan of a 100,000-row FDN file next to the merge of it: the plan is
// the merge without its writes, and may cost at most 1.1 times the merge's
// reads. Both run against the same in-process host on loopback, which holds
// a record for every code of the file (a price file for a store that has the
// items) and counts the reads (command 2) and writes (command 9) it serves.
// The merge reads each row's record twice (the read, then the read after a
// possible blank record); the plan reads each key once and plans a later row
// of the same key against the earlier one. The plan's benchmark fails when
// its reads pass 1.1 times the merge's, or when it sends a write.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>

#include "app/run.h"
#include "fdn_bench_store.h"
#include "hostlink/connect.h"
#include "hostlink/host_records.h"
#include "hostlink/merges.h"
#include "hostlink/term_link.h"
#include "intake/readers.h"
#include "plan/planner.h"
#include "platform/byte_order.h"
#include "support/recording_view.h"

namespace {

// A host that keeps records in memory and counts what it is asked.
class CountingHost {
 public:
  CountingHost() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~CountingHost() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }

  int port() const { return port_; }
  // Called before the link connects: the host has a record of every key.
  void Hold(const std::string& record) { records_[record.substr(0, 22)] = record; }
  std::uint64_t reads() const { return reads_; }
  std::uint64_t writes() const { return writes_; }
  void ResetCounts() {
    reads_ = 0;
    writes_ = 0;
  }

 private:
  static bool ReadExactly(int fd, char* to, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = recv(fd, to + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  static std::string Reply(const std::string& body) {
    std::string frame(4, '\0');
    vexilo::PutU16(reinterpret_cast<std::uint8_t*>(frame.data()), 69);
    vexilo::PutU16(reinterpret_cast<std::uint8_t*>(frame.data()) + 2,
                   static_cast<std::uint16_t>(body.size()));
    return frame + body;
  }

  void Serve() {
    for (;;) {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      char frame[4 + 1032];
      const std::string head(5, '\0');
      while (ReadExactly(fd, frame, 4)) {
        const std::size_t body = vexilo::GetU16(reinterpret_cast<std::uint8_t*>(frame) + 2);
        if (!ReadExactly(fd, frame + 4, body) || body < 8) break;
        const std::uint16_t command = vexilo::GetU16(reinterpret_cast<std::uint8_t*>(frame) + 8);
        const std::string data(frame + 12, body - 8);
        std::string reply;
        if (command == 2 && data.size() >= 24) {
          ++reads_;
          const auto found = records_.find(data.substr(2, 22));
          reply = Reply(found == records_.end() ? head : head + found->second);
        } else {
          ++writes_;
          if (data.size() >= 258) records_[data.substr(0, 22)] = data.substr(0, 258);
          reply = Reply(head);
        }
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
      close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::unordered_map<std::string, std::string> records_;
  std::atomic<std::uint64_t> reads_{0};
  std::atomic<std::uint64_t> writes_{0};
};

// The host, with a record for every code of the bench file, made once.
CountingHost& Host() {
  static CountingHost* host = [] {
    auto* made = new CountingHost;
    std::ifstream in(vexilo::bench::Store().linuxPath);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] < '1' || line[0] > '9') continue;
      const std::string code = line.substr(0, std::min<std::size_t>(5, line.find(',')));
      const vexilo::HostRecordBuffer blank = vexilo::BlankPluRecord(vexilo::PluKey(code));
      made->Hold(std::string(reinterpret_cast<const char*>(blank.data()), blank.size()));
    }
    return made;
  }();
  return *host;
}

struct LinkedRun {
  vexilo::RecordingView view;
  vexilo::Run run{view};
  vexilo::LoadedFile file;
  explicit LinkedRun(int port) {
    run.state.unattended = true;
    run.state.hostName = "127.0.0.1";
    run.state.hostPort = port;
    run.paths = vexilo::ComputeStorePaths("localhost", "localhost");
    file.marker = vexilo::SourceMarker::Inbound;
    file.name = vexilo::bench::kFdnFileName;
    file.path = run.paths.inboundDir + file.name;
    vexilo::ConnectHost(run);
  }
};

std::uint64_t mergeReads = 0;

void BM_MergeFdn100k(benchmark::State& state) {
  CountingHost& host = Host();
  for (auto _ : state) {
    LinkedRun lr(host.port());
    host.ResetCounts();
    vexilo::SetupPluColumns(lr.run);
    vexilo::ReadPluFile(lr.run, lr.file);
    const vexilo::Outcome outcome = vexilo::MergePluToHost(lr.run, lr.file);
    benchmark::DoNotOptimize(outcome);
    mergeReads = host.reads();
    state.counters["reads"] = static_cast<double>(host.reads());
    state.counters["writes"] = static_cast<double>(host.writes());
    state.counters["rows"] = lr.file.records;
  }
}
BENCHMARK(BM_MergeFdn100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlanFdn100k(benchmark::State& state) {
  CountingHost& host = Host();
  for (auto _ : state) {
    LinkedRun lr(host.port());
    host.ResetCounts();
    vexilo::Planner planner(lr.run);
    std::uint64_t changes = 0;
    const vexilo::FilePlan plan =
        planner.PlanFile(vexilo::MaintenanceKind::FDN, lr.file,
                         [&changes](const vexilo::PlanChange&) { ++changes; });
    state.counters["reads"] = static_cast<double>(host.reads());
    state.counters["writes"] = static_cast<double>(host.writes());
    state.counters["records"] = plan.records;
    state.counters["changes"] = static_cast<double>(changes);
    if (mergeReads > 0) {
      const double ratio = static_cast<double>(host.reads()) / static_cast<double>(mergeReads);
      state.counters["reads_vs_merge"] = ratio;
      if (ratio > 1.1) state.SkipWithError("the plan reads more than 1.1 times the merge");
    }
    if (host.writes() != 0) state.SkipWithError("the plan sent a write");
    if (!plan.error.empty()) state.SkipWithError(plan.error.c_str());
  }
}
BENCHMARK(BM_PlanFdn100k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
