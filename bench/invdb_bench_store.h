// The stock database the INV-R benchmarks work on: items keyed "STOCK" and
// seven digits (every seventh number, so other keys fall between them),
// bulk-built with one item block each.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "inv_build.h"

namespace vexilo::bench {

// The key of stock item i, blank-padded to 22 bytes.
inline std::string StockKey(int i) {
  char text[32];
  std::snprintf(text, sizeof text, "STOCK%07d", i * 7);
  std::string key = text;
  key.resize(22, ' ');
  return key;
}

// Items 0 .. count - 1; ends the benchmark when the build fails.
inline inv::BuiltDatabase BuildStockDatabase(int count) {
  std::vector<inv::BuildItem> items;
  for (int i = 0; i < count; ++i)
    items.push_back({StockKey(i), "stock item " + std::to_string(i), false});
  inv::BuiltDatabase database;
  std::string error;
  if (!inv::BuildDatabase(items, {}, database, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  return database;
}

// Replaces the file at `path` with `bytes`; ends the benchmark when it cannot.
inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

}  // namespace vexilo::bench
