// Small INV-R databases on a temporary root, for the inventory tests: built
// with the bulk builder into a directory that becomes the current directory
// (the database is opened there), with byte-level helpers to read and damage
// the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inv_build.h"
#include "support/temp_root.h"

namespace vexilo::testing {

// The key of item i: "ITEM" and five digits, blank-padded to 22 bytes.
std::string InvKey(int i);
// Items 0 .. count - 1 with their keys.
std::vector<inv::BuildItem> InvItems(int count);
// A 256-byte EXP record naming `key` (padded to 22 bytes), the rest filled.
std::string ExpRecord(const std::string& key);

// Item i of a built database lies in data block 5 + 2i.
inline std::uint16_t ItemBlock(int i) { return static_cast<std::uint16_t>(5 + 2 * i); }
inline std::size_t BlockStart(std::uint16_t block) {
  return (static_cast<std::size_t>(block) - 1) * 128;
}

class InvDirectory {
 public:
  // Creates `relative` under the root and makes it the current directory.
  InvDirectory(const TempRoot& root, const std::string& relative = "db");

  // Builds INV-R and INV-R.XXX there; fails the test on a build error.
  inv::BuiltDatabase Build(std::vector<inv::BuildItem> items,
                           const inv::BuildOptions& options = {}) const;

  std::string Index() const { return ReadBytes(IndexPath()); }
  std::string Data() const { return ReadBytes(DataPath()); }
  void SetIndex(const std::string& bytes) const { WriteBytes(IndexPath(), bytes); }
  void SetData(const std::string& bytes) const { WriteBytes(DataPath(), bytes); }
  std::string IndexPath() const { return path_ + "/INV-R.XXX"; }
  std::string DataPath() const { return path_ + "/INV-R"; }
  const std::string& path() const { return path_; }

  // The live keys as the index lists them, in key order.
  std::vector<std::string> LiveKeys() const;
  // Descriptors of this process open on INV-R or INV-R.XXX: anything but 0
  // after an update means a file was left open.
  int OpenDescriptors() const;

  static std::string ReadBytes(const std::string& path);
  static void WriteBytes(const std::string& path, const std::string& bytes);

 private:
  std::string path_;
};

// The offsets where two files differ (a length difference counts from the
// shorter end); at most 64 of them.
std::vector<std::size_t> DifferingBytes(const std::string& a, const std::string& b);

std::uint16_t U16At(const std::string& bytes, std::size_t offset);
void PutU16At(std::string& bytes, std::size_t offset, std::uint16_t value);

}  // namespace vexilo::testing
