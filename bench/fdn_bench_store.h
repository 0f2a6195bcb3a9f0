// A temporary store root holding one 100,000-row FDN file in Inbound, for the
// benchmarks that read it headless and through the window; removed at exit.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vexilo::bench {

// Data rows after the header line: the reader must leave exactly this many rows in the detail
// list, while the bare split, which keeps the header too, expects one more.
constexpr int kFdnRows = 100000;
constexpr const char* kFdnFileName = "FDN_Maintenance.001";

struct FdnBenchStore {
  // mkdtemp replaces the trailing XXXXXX with a unique name and aborts the process on failure;
  // VEXILO_ROOT and VEXILO_COMPUTERNAME are set for the whole process, so paths computed later
  // resolve under this root.
  FdnBenchStore() {
    std::string templ = (std::filesystem::temp_directory_path() / "vexilo-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    root = templ;
    setenv("VEXILO_ROOT", root.c_str(), 1);
    setenv("VEXILO_COMPUTERNAME", "localhost", 1);
    const std::filesystem::path inbound = std::filesystem::path(root) / "C" / "Store" / "Inbound";
    std::filesystem::create_directories(inbound);
    linuxPath = (inbound / kFdnFileName).string();

    std::ofstream out(linuxPath, std::ios::binary);
    out << "PLU,ShortDescr,LongDescr,Price1,Price2,Tax,Class,Call,Dept,Catg,Price3,Price4\r\n";
    std::string line;
    for (int i = 0; i < kFdnRows; ++i) {
      // Each row has 33 comma-separated fields: 19 written out here, 13 zeros for fields 19 to 31,
      // then REF plus the row number at index 32, ending CRLF; the header names twelve columns.
      line = std::to_string(10000 + i) + ",ITEM " + std::to_string(i) +
             ",Long description~ number " + std::to_string(i) +
             ",1.99,2.49,1,2,0,10,20,0.00,0.00,9.99,0,0,0,1,0,0";
      for (int field = 19; field < 32; ++field) line += ",0";
      line += ",REF" + std::to_string(i) + "\r\n";
      out << line;
    }
  }
  ~FdnBenchStore() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  FdnBenchStore(const FdnBenchStore&) = delete;
  FdnBenchStore& operator=(const FdnBenchStore&) = delete;

  std::string root;
  std::string linuxPath;
};

// A function-local static is built on the first call and destroyed at exit, so every benchmark
// shares one file. Callers touch it before computing store paths so that VEXILO_ROOT is already
// set.
inline FdnBenchStore& Store() {
  static FdnBenchStore store;
  return store;
}

}  // namespace vexilo::bench
