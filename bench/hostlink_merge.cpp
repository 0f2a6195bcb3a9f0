// Merging a 10,000-row FDN detail list into pos-host on loopback, against the
// raw round-trip rate of the same frames between two plain sockets measured
// in the same run. A row costs three round trips when the host holds the
// record (read, read, write), so the link's limit is the round-trip rate / 3.
//
// The host keeps its journal on tmpfs (/dev/shm, or --store-dir DIR): the
// sync before each acknowledgement is the host's disk cost, not the link's.
//
//   bench_hostlink_merge [--rows N] [--rounds N] [--store-dir DIR]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "hostlink/connect.h"
#include "hostlink/merges.h"
#include "hostlink/term_link.h"
#include "intake/readers.h"
#include "platform/byte_order.h"
#include "support/recording_view.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct HostProcess {
  pid_t pid = -1;
  int port = 0;
};

HostProcess StartHost(const std::string& store) {
  HostProcess host;
  int out[2];
  if (pipe(out) != 0) return host;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string program = std::string(VEXILO_BIN_DIR) + "/pos-host";
  std::vector<std::string> args = {program, "--port", "0", "--bind", "127.0.0.1", "--store", store};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&host.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
    host.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buffer[128];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  const std::string prefix = "pos-host: listening on port ";
  if (line.rfind(prefix, 0) == 0) host.port = std::atoi(line.c_str() + prefix.size());
  return host;
}

void StopHost(HostProcess& host) {
  if (host.pid <= 0) return;
  kill(host.pid, SIGTERM);
  int status = 0;
  waitpid(host.pid, &status, 0);
  host.pid = -1;
}

// The detail list of an FDN file of `rows` rows with every column filled.
void FillDetail(vexilo::Run& run, int rows) {
  vexilo::SetupPluColumns(run);
  for (int i = 0; i < rows; ++i) {
    run.detail.PutCell(i, 0, std::to_string(10000 + i).substr(0, 5));
    run.detail.PutCell(i, 1, "ITEM " + std::to_string(i));
    run.detail.PutCell(i, 2, "Long description~ " + std::to_string(i));
    for (int c = 3; c < 32; ++c) run.detail.PutCell(i, c, std::to_string((i + c) % 200) + ".25");
  }
}

bool ReadExactly(int fd, char* to, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, to + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// The raw limit: the merge's frames (36-byte read, 270-byte write) answered
// by a plain server thread with replies of the same sizes (263 and 5 bytes),
// read, read, write per row.
double RawRoundTripsPerSecond(int roundTrips) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener, 1);
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int on = 1;

  std::thread server([listener, on] {
    const int fd = accept(listener, nullptr, nullptr);
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string readReply(4 + 263, 'r');
    std::string writeReply(4 + 5, 'w');
    vexilo::PutU16(reinterpret_cast<std::uint8_t*>(readReply.data()) + 2, 263);
    vexilo::PutU16(reinterpret_cast<std::uint8_t*>(writeReply.data()) + 2, 5);
    char frame[4 + 1032];
    for (;;) {
      if (!ReadExactly(fd, frame, 4)) break;
      const std::size_t body = vexilo::GetU16(reinterpret_cast<std::uint8_t*>(frame) + 2);
      if (!ReadExactly(fd, frame + 4, body)) break;
      const std::string& reply = body == 32 ? readReply : writeReply;
      send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    close(fd);
  });

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string readFrame(36, 'q');
  std::string writeFrame(270, 'q');
  vexilo::PutU16(reinterpret_cast<std::uint8_t*>(readFrame.data()) + 2, 32);
  vexilo::PutU16(reinterpret_cast<std::uint8_t*>(writeFrame.data()) + 2, 266);
  char reply[4 + 1032];

  const auto start = Clock::now();
  for (int i = 0; i < roundTrips; ++i) {
    const std::string& frame = (i % 3 == 2) ? writeFrame : readFrame;
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    ReadExactly(fd, reply, 4);
    ReadExactly(fd, reply + 4, vexilo::GetU16(reinterpret_cast<std::uint8_t*>(reply) + 2));
  }
  const double elapsed = Seconds(start);
  close(fd);
  server.join();
  close(listener);
  return roundTrips / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 10000;
  int rounds = 5;
  std::string storeDir = std::filesystem::exists("/dev/shm")
                             ? "/dev/shm"
                             : std::filesystem::temp_directory_path().string();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--store-dir") == 0) storeDir = argv[i + 1];
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  const std::string store = storeDir + "/bench-hostlink-" + std::to_string(getpid()) + ".records";

  HostProcess host = StartHost(store);
  if (host.port == 0) {
    std::fprintf(stderr, "bench_hostlink_merge: pos-host did not start (%s/pos-host)\n",
                 VEXILO_BIN_DIR);
    StopHost(host);
    return 1;
  }

  vexilo::RecordingView view;
  vexilo::Run run(view);
  run.state.unattended = true;
  run.state.hostName = "127.0.0.1";
  run.state.hostPort = host.port;
  vexilo::LoadedFile file;
  file.marker = vexilo::SourceMarker::Inbound;
  file.path = "C:\\Store\\Inbound\\FDN_Maintenance.001";
  if (vexilo::ConnectHost(run) != 1) {
    std::fprintf(stderr, "bench_hostlink_merge: cannot connect to pos-host\n");
    StopHost(host);
    return 1;
  }
  FillDetail(run, rows);

  // First pass: the host has none of the records (two reads, two writes a row).
  auto start = Clock::now();
  vexilo::MergePluToHost(run, file);
  const double createSeconds = Seconds(start);
  const int created = file.records;

  // Then rounds of a pass into a host that holds every record (two reads,
  // one write a row), each followed by the raw round trips of the same
  // frames. The machine is shared: the best of each is taken.
  double bestMergeRows = 0;
  double bestRawRate = 0;
  int merged = rows;
  for (int round = 0; round < rounds; ++round) {
    start = Clock::now();
    vexilo::MergePluToHost(run, file);
    const double seconds = Seconds(start);
    if (file.records != rows) merged = file.records;
    bestMergeRows = std::max(bestMergeRows, file.records / seconds);
    bestRawRate = std::max(bestRawRate, RawRoundTripsPerSecond(3 * rows));
  }

  run.link.reset();
  StopHost(host);
  std::filesystem::remove(store);

  const double limitRows = bestRawRate / 3.0;
  std::printf("rows merged into a host that lacked them: %d in %.3f s (%.0f rows/s)\n", created,
              createSeconds, created / createSeconds);
  std::printf(
      "rows merged into a host that holds them:  %.0f rows/s (best of %d passes of %d rows)\n",
      bestMergeRows, rounds, rows);
  std::printf(
      "raw round trips of the same frames:       %.0f /s (best of %d), a limit of %.0f rows/s at 3 "
      "a row\n",
      bestRawRate, rounds, limitRows);
  std::printf("merge / limit: %.2f\n", bestMergeRows / limitRows);
  return (created == rows && merged == rows) ? 0 : 1;
}
