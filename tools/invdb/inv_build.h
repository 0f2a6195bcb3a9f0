// Making INV-R databases: a bulk-built B-tree over a sorted list of keys with
// one item block per key. The importer never creates a database; the invdb
// tool, the tests and the benchmarks do.
//
// Layout made: both files start with their header (block 1) and block 3 (all
// zero); index nodes take the odd blocks from 5 on, leaves first in key
// order, then each internal level, the root last; the item block of the i-th
// key in key order (from 0) is data block 5 + 2i. Leaves are chained both
// ways. An internal entry's key is its child's first key, or with
// raiseSeparators the smallest key above it (for every entry but a node's
// first), which makes each such child's first key reachable only by stepping
// forward from the leaf before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexilo::inv {

struct BuildItem {
  std::string key;       // blank-padded to the key length; longer is refused
  std::string text;      // the item block's text, blank-padded to 256 bytes; empty: the key
  bool deleted = false;  // entry tagged 255 with pointer 0, item byte 0 = 0
};

struct BuildOptions {
  std::uint16_t keyLength = 22;
  std::size_t leafEntries = 0;  // entries per leaf; 0: as many as fit
  std::size_t nodeEntries = 0;  // entries per internal node (2 or more); 0: as many as fit
  bool raiseSeparators = false;
};

struct BuiltDatabase {
  std::string index;  // the bytes of INV-R.XXX
  std::string data;   // the bytes of INV-R
  std::size_t items = 0;
  int levels = 0;  // 1: the root is a leaf
  std::size_t leaves = 0;
  std::size_t internalNodes = 0;
};

// Builds both files in memory; false with `error` set for input that cannot
// make a database (a key too long, a duplicate key, too many keys or levels,
// bad fan-out).
bool BuildDatabase(std::vector<BuildItem> items, const BuildOptions& options, BuiltDatabase& out,
                   std::string& error);

// Writes INV-R and INV-R.XXX into `directory` (a Linux path). Existing files
// are replaced only with `replace`.
bool WriteDatabase(const std::string& directory, const BuiltDatabase& database, bool replace,
                   std::string& error);

// Parses the text input of `invdb create`: one item per line,
// KEY[,TEXT[,FLAGS]], where FLAGS may hold D (deleted). In KEY and TEXT a
// backslash escapes: \\ \, \xHH. Blank lines and lines starting with # are
// skipped. False with `error` naming the line.
bool ParseBuildInput(const std::string& text, std::vector<BuildItem>& items, std::string& error);

// Reads the escapes \\ \, \xHH of a key or text; false for a bad escape.
bool UnescapeText(const std::string& text, std::string& out);

// A key as text: printable ASCII as it is, other bytes and the backslash as
// \xHH (the escape ParseBuildInput reads back).
std::string PrintableKey(const std::string& key);

// The smallest key of the same length above `key`; `key` itself when there is
// none (all bytes 255).
std::string KeyAbove(const std::string& key);

}  // namespace vexilo::inv
