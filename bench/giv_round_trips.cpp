// GIV maintenance into pos-host as a whole process: `vexilo-import localhost
// GIV` with one file of 100,000 rows waiting in Inbound, next to a raw client
// that sends the same write frames over a plain socket and waits for each
// reply, as the importer does: the round trips alone. Each has a pos-host of
// its own on loopback (records on tmpfs, so the host's sync costs nothing);
// after the first pair the two hosts must hold the same records, byte for
// byte (their record dumps are compared), or the benchmark fails. Then the
// two alternate A B A B, each importer run on a store made ready again.
// Printed: the median wall time of each and, last, the median of the
// pairwise ratios importer / raw client (at most 1.15).
//
// Usage: bench_giv_round_trips [--rows N] [--runs N] [--importer PATH]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/host_records.h"
#include "hostlink/term_link.h"
#include "intake/text_lines.h"
#include "platform/byte_order.h"
#include "whole_runs.h"

namespace {

using namespace vexilo::bench;

constexpr std::size_t kWriteFrameSize =
    vexilo::kTermHeaderSize + vexilo::kRequestDataOffset + vexilo::kRecordWithTrailer;
using Frame = std::array<std::uint8_t, kWriteFrameSize>;

// The write frames of the file's records, in the order the merge sends them:
// the first line that is not empty is the header, lines under 30 characters
// carry no record.
std::vector<Frame> WriteFrames(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Frame> frames;
  vexilo::TextLines lines(content);
  std::string_view line;
  bool header = false;
  const std::uint16_t length =
      static_cast<std::uint16_t>(vexilo::kRequestDataOffset + vexilo::kRecordWithTrailer);
  while (lines.Next(line)) {
    if (line.empty()) continue;
    if (!header) {
      header = true;
      continue;
    }
    if (line.size() < 30) continue;
    const vexilo::HostRecordBuffer record = vexilo::BuildGivRecord(line);
    Frame frame{};
    vexilo::PutU16(frame.data() + vexilo::kFrameAddressOffset, 69);
    vexilo::PutU16(frame.data() + vexilo::kFrameLengthOffset, length);
    std::uint8_t* body = frame.data() + vexilo::kTermHeaderSize;
    std::memcpy(body + vexilo::kRequestMarkerOffset, vexilo::kRequestMarker,
                sizeof vexilo::kRequestMarker);
    vexilo::PutU16(body + vexilo::kRequestCommandOffset, vexilo::kCommandWrite);
    vexilo::PutU16(body + vexilo::kRequestLengthOffset, length);
    std::memcpy(body + vexilo::kRequestDataOffset, record.data(), vexilo::kRecordWithTrailer);
    frames.push_back(frame);
  }
  return frames;
}

bool ReadExactly(int fd, std::uint8_t* to, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, to + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Connects, sends every frame and reads its reply before the next; the wall
// time of it all.
double RawClientMs(int port, const std::vector<Frame>& frames) {
  const double start = NowMs();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("bench_giv_round_trips: connect");
    std::exit(1);
  }
  std::uint8_t reply[vexilo::kTermHeaderSize + vexilo::kTermBodySize];
  for (const Frame& frame : frames) {
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame.size()) ||
        !ReadExactly(fd, reply, vexilo::kTermHeaderSize) ||
        !ReadExactly(fd, reply + vexilo::kTermHeaderSize,
                     vexilo::GetU16(reply + vexilo::kFrameLengthOffset))) {
      std::fprintf(stderr, "bench_giv_round_trips: the raw client lost the host\n");
      std::exit(1);
    }
  }
  ::close(fd);
  return NowMs() - start;
}

void MakeReady(const std::string& root, const std::string& master) {
  PutGivFileBack(root, master, {"GIVmnt", "ALLmnt"});
}

}  // namespace

int main(int argc, char** argv) {
  const RowRunOptions options(argc, argv, 100000, 7);
  const int rows = options.rows;
  const int runs = options.runs;
  const std::string& importer = options.importer;
  const std::string hostProgram = std::string(VEXILO_BIN_DIR) + "/pos-host";

  const ScratchRoot root;
  MakeStoreTree(root.path);
  ::setenv("VEXILO_ROOT", root.path.c_str(), 1);
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  const std::string here = fs::current_path().string();
  if (::chdir(root.path.c_str()) != 0) return 1;

  const std::string master = root.path + "/GIV_Maintenance.master";
  WriteGivFile(master, rows);
  const std::vector<Frame> frames = WriteFrames(master);

  const std::string importerStore = root.path + "/importer.records";
  const std::string rawStore = root.path + "/raw.records";
  PosHost importerHost(hostProgram, importerStore);
  PosHost rawHost(hostProgram, rawStore);
  if (importerHost.port() == 0 || rawHost.port() == 0) {
    std::fprintf(stderr, "bench_giv_round_trips: pos-host did not start (%s)\n",
                 hostProgram.c_str());
    return 1;
  }
  ::setenv("VEXILO_HOST_PORT", std::to_string(importerHost.port()).c_str(), 1);

  const std::string inbound = root.path + "/C/Store/Inbound/GIV_Maintenance.001";
  const auto runImporter = [&] {
    MakeReady(root.path, master);
    const ProcessResult r = RunProcess({importer, "localhost", "GIV"});
    if (r.exitStatus != 0 || fs::exists(inbound)) {
      std::fprintf(stderr, "bench_giv_round_trips: the importer exited %d\n", r.exitStatus);
      std::exit(1);
    }
    return r.wallMs;
  };

  runImporter();
  RawClientMs(rawHost.port(), frames);
  // Both hosts hold what they were sent: the same records, or the traffic
  // differed.
  const std::string importerDump = root.path + "/importer.dump";
  const std::string rawDump = root.path + "/raw.dump";
  RunProcess({hostProgram, "--dump", importerStore, "--raw"}, importerDump);
  RunProcess({hostProgram, "--dump", rawStore, "--raw"}, rawDump);
  if (fs::file_size(importerDump) == 0 || !SameBytes(importerDump, rawDump)) {
    std::fprintf(stderr, "bench_giv_round_trips: the hosts hold different records\n");
    return 1;
  }

  std::vector<double> importerMs, rawMs, ratios;
  for (int i = 0; i < runs; ++i) {
    const double a = runImporter();
    const double b = RawClientMs(rawHost.port(), frames);
    importerMs.push_back(a);
    rawMs.push_back(b);
    ratios.push_back(a / b);
  }
  importerHost.Stop();
  rawHost.Stop();
  if (::chdir(here.c_str()) != 0) return 1;

  std::printf(
      "GIV into pos-host, %d rows (%zu write round trips, same records on both hosts), %d runs "
      "each\n",
      rows, frames.size(), runs);
  std::printf("  %-32s median %8.1f ms\n", "vexilo-import localhost GIV", Median(importerMs));
  std::printf("  %-32s median %8.1f ms\n", "raw client, same frames", Median(rawMs));
  std::printf("ratio vexilo-import GIV / raw client (median of pairs): %.2fx\n", Median(ratios));
  return 0;
}
