// Peak resident size of unattended runs of large files, as whole processes:
// `vexilo-import localhost FDN`, `... GIV` and `... PLM`, each with one file
// of 1,000,000 rows waiting in Inbound (FDN and GIV into pos-host started on
// a free loopback port, VEXILO_HOST_PORT). Each run must apply its file
// (exit status 0, the file consumed). Printed per kind: the file's size, the
// run's peak RSS and the limit it must stay under, 3 times the file plus
// 30 MB; last, the ratios peak / limit (at most 1.00 each).
//
// Usage: bench_unattended_memory [--rows N] [--kinds FDN,GIV,PLM]
//                                [--importer PATH] [--host PATH]
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "whole_runs.h"

namespace {

using namespace vexilo::bench;

struct KindRun {
  std::string kind;
  double fileMb = 0;
  double peakMb = 0;
  double limitMb = 0;
  double seconds = 0;
};

bool MeasureKind(const std::string& kind, int rows, const std::string& importer,
                 const std::string& hostProgram, KindRun& result) {
  const ScratchRoot root;
  MakeStoreTree(root.path);
  ::setenv("VEXILO_ROOT", root.path.c_str(), 1);
  ::setenv("VEXILO_COMPUTERNAME", "localhost", 1);
  ::unsetenv("VEXILO_TRACE");
  if (::chdir(root.path.c_str()) != 0) return false;

  const bool fdn = kind == "FDN";
  const std::string file =
      root.path + "/C/Store/Inbound/" + (fdn ? "FDN_Maintenance.001" : "GIV_Maintenance.001");
  if (fdn) {
    WriteFdnFile(file, rows);
  } else {
    WriteGivFile(file, rows);
  }
  const double fileBytes = static_cast<double>(fs::file_size(file));

  // The scales' file needs no host; the other two do.
  std::unique_ptr<PosHost> host;
  if (kind != "PLM") {
    host = std::make_unique<PosHost>(hostProgram, root.path + "/host.records");
    if (host->port() == 0) {
      std::fprintf(stderr, "bench_unattended_memory: pos-host did not start (%s)\n",
                   hostProgram.c_str());
      return false;
    }
    ::setenv("VEXILO_HOST_PORT", std::to_string(host->port()).c_str(), 1);
  }

  const ProcessResult run = RunProcess({importer, "localhost", kind});
  if (host) host->Stop();
  if (run.exitStatus != 0 || fs::exists(file)) {
    std::fprintf(stderr, "bench_unattended_memory: %s run exited %d and %s the file\n",
                 kind.c_str(), run.exitStatus, fs::exists(file) ? "left" : "consumed");
    return false;
  }
  result.kind = kind;
  result.fileMb = fileBytes / (1024.0 * 1024.0);
  result.peakMb = static_cast<double>(run.maxRssKb) / 1024.0;
  result.limitMb = 3 * result.fileMb + 30;
  result.seconds = run.wallMs / 1000.0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 1000000;
  std::string kinds = "FDN,GIV,PLM";
  std::string importer = std::string(VEXILO_BIN_DIR) + "/vexilo-import";
  std::string hostProgram = std::string(VEXILO_BIN_DIR) + "/pos-host";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--kinds") == 0) kinds = argv[i + 1];
    if (std::strcmp(argv[i], "--importer") == 0) importer = argv[i + 1];
    if (std::strcmp(argv[i], "--host") == 0) hostProgram = argv[i + 1];
  }
  const std::string here = fs::current_path().string();

  std::vector<KindRun> results;
  std::printf("peak RSS of unattended runs, %d rows a file\n", rows);
  for (const char* kind : {"FDN", "GIV", "PLM"}) {
    if (kinds.find(kind) == std::string::npos) continue;
    KindRun result;
    const bool ok = MeasureKind(kind, rows, importer, hostProgram, result);
    if (::chdir(here.c_str()) != 0) return 1;
    if (!ok) return 1;
    std::printf(
        "  vexilo-import localhost %s: file %8.1f MB  peak RSS %8.1f MB  limit %8.1f MB  (%.1f "
        "s)\n",
        kind, result.fileMb, result.peakMb, result.limitMb, result.seconds);
    std::fflush(stdout);
    results.push_back(result);
  }
  for (const KindRun& r : results) {
    std::printf("%s peak / (3 x file + 30 MB): %.2f   (peak / file %.2f)\n", r.kind.c_str(),
                r.peakMb / r.limitMb, r.peakMb / r.fileMb);
  }
  return 0;
}
