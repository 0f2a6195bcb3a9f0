// What the whole-process benchmarks share: a scratch store root, maintenance
// files of a given number of rows, pos-host as a child on a free port, and one
// run of a program as a process of its own, timed and measured.
//
// A run is started with fork and execve and reaped with wait4 for its
// resource usage. fork rather than vfork/posix_spawn: the kernel folds the
// peak of the address space the child replaces into its ru_maxrss, and a
// forked child carries only this program's own pages, which stay small here
// (the files are written line by line, never held whole).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "whole_process.h"  // NowMs, Median, RunProcess

namespace vexilo::bench {

namespace fs = std::filesystem;

// A scratch directory, removed with everything in it at the end. On tmpfs
// (/dev/shm) when there is one: a sync there costs nothing, so the disk's
// speed does not decide what is compared.
struct ScratchRoot {
  ScratchRoot() {
    std::string templ = (fs::path(BenchDirectory()) / "vexilo-whole-run-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    path = templ;
  }
  ~ScratchRoot() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  std::string path;
};

// The store tree of the local store under `root` (VEXILO_ROOT), with the POS
// directory.
inline void MakeStoreTree(const std::string& root) {
  for (const char* dir : {"C/POS", "C/Store/Inbound", "C/Store/ALLmnt", "C/Store/PLUmnt",
                          "C/Store/GIVmnt", "C/Store/PLMmnt"}) {
    fs::create_directories(fs::path(root) / dir);
  }
}

// An FDN maintenance file: a header line, then `rows` PLU lines of 32 fields.
inline void WriteFdnFile(const std::string& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  out << "PLU,ShortDescr,LongDescr,Price1,Price2,Tax,Class,Call,Dept,Catg,Price3,Price4\r\n";
  std::string line;
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    line = std::to_string(10000 + i % 90000) + ",ITEM " + n + ",Long description~ number " + n +
           ",1.99,2.49,1,2,0,10,20,0.00,0.00,9.99,0,0,0,1,0,0";
    for (int field = 19; field < 31; ++field) line += ",0";
    line += ",REF" + n + "\r\n";
    out << line;
  }
}

// A GIV maintenance file: a header line, then `rows` item lines of 39
// fields with distinct SKUs (so every line is a record of its own on the
// host).
inline void WriteGivFile(const std::string& path, int rows) {
  std::ofstream out(path, std::ios::binary);
  out << "SKU,ShortDescr,LongDescr,Price1,Tax,PLUXRef,Class,Call,Dept,Catg,PackDsc\r\n";
  std::string line;
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    line = std::to_string(4000000 + i) + ",ITEM " + n + ",Long description~ " + n + ",1.99,1," +
           std::to_string(i % 100000) + ",2,0,12,20,CASE,12,1,FARM" + std::to_string(i % 97) +
           ",0.99,2.49,2,3.49,3,4.49,4,100,0,10,20,5,ALT" + n + ",0,0,0,0,0,0,0,0,ADV" + n +
           ",1,0,LB\r\n";
    out << line;
  }
}

// pos-host on a free loopback port, keeping its records in `store`.
class PosHost {
 public:
  PosHost(const std::string& program, const std::string& store) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      ::execl(program.c_str(), program.c_str(), "--port", "0", "--bind", "127.0.0.1", "--store",
              store.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
      char buffer[128];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const std::string prefix = "pos-host: listening on port ";
    if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  }
  ~PosHost() { Stop(); }
  PosHost(const PosHost&) = delete;
  PosHost& operator=(const PosHost&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The store as a run finds it: `master` waiting in Inbound as
// GIV_Maintenance.001, no journal, and nothing in the archive directories
// `keptIn` (under C/Store) that earlier runs filled.
inline void PutGivFileBack(const std::string& root, const std::string& master,
                           std::initializer_list<const char*> keptIn) {
  const fs::path store = fs::path(root) / "C" / "Store";
  fs::copy_file(master, store / "Inbound" / "GIV_Maintenance.001",
                fs::copy_options::overwrite_existing);
  fs::remove(store / "vexilo-journal.jsonl");
  for (const char* dir : keptIn) {
    for (const auto& entry : fs::directory_iterator(store / dir)) fs::remove(entry.path());
  }
}

// The options of a benchmark that times the importer on a file of `rows`
// rows, `runs` times: --rows N, --runs N, --importer PATH.
struct RowRunOptions {
  int rows;
  int runs;
  std::string importer = std::string(VEXILO_BIN_DIR) + "/vexilo-import";

  RowRunOptions(int argc, char** argv, int defaultRows, int defaultRuns)
      : rows(defaultRows), runs(defaultRuns) {
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--rows") rows = std::max(1, std::atoi(argv[i + 1]));
      if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
      if (option == "--importer") importer = argv[i + 1];
    }
  }
};

// True when the two files hold the same bytes.
inline bool SameBytes(const std::string& a, const std::string& b) {
  std::error_code errorA, errorB;
  if (fs::file_size(a, errorA) != fs::file_size(b, errorB) || errorA || errorB) return false;
  std::ifstream fa(a, std::ios::binary);
  std::ifstream fb(b, std::ios::binary);
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount()) return false;
    if (fa.gcount() == 0) return true;
    if (!std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin())) return false;
  }
}

}  // namespace vexilo::bench
