// Reading an INV-R database as it lies on disk, without opening it through
// the block layer (so nothing is written, not even the open marks): listing
// the entries in key order and checking the whole structure. Used by the
// invdb tool and the tests; safe on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexilo::inv {

// Reads INV-R and INV-R.XXX from `directory` (a Linux path; empty: the
// current directory). False with `error` when either cannot be read.
bool ReadDatabaseFiles(const std::string& directory, std::string& index, std::string& data,
                       std::string& error);

struct ListedEntry {
  std::string key;
  std::uint8_t tag = 0;
  std::uint16_t pointer = 0;
  std::uint16_t leaf = 0;  // the leaf block holding it
};

// The entries of the leaf chain in chain order, from the first leaf (reached
// by the first entries from the root). False with `error` when the walk meets
// damage; `entries` then holds what came before it.
bool ListEntries(const std::string& index, std::vector<ListedEntry>& entries, std::string& error);

struct CheckReport {
  std::vector<std::string> problems;  // anything wrong; empty: the database is sound
  std::vector<std::string> notes;     // facts worth knowing that are not faults
  std::uint16_t keyLength = 0;
  int levels = 0;
  std::size_t internalNodes = 0;
  std::size_t leaves = 0;
  std::size_t liveEntries = 0;
  std::size_t deletedEntries = 0;
  std::size_t steppedKeys = 0;  // live keys reached only by stepping forward from the leaf before
  bool Sound() const { return problems.empty(); }
};

// Checks headers and open marks, the node layout, key order, the leaf chain
// both ways, pointers in range, item blocks of live entries not marked
// deleted, and that every live key is reached by a lookup (the descent, or
// the descent followed by one step forward).
CheckReport CheckDatabase(const std::string& index, const std::string& data);

}  // namespace vexilo::inv
