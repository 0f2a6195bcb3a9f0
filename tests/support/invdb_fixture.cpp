/*
 * Sets up inventory database files for tests: 22-byte keys of the form ITEM plus five digits
 * padded with spaces, items built from them, and 256-byte records. InvDirectory makes a directory
 * and changes the whole process's working directory into it. It then builds and writes a database
 * there, counts this process's descriptors open on its data and index files, and lists the keys
 * not marked deleted. The byte helpers read and write little-endian 16-bit fields.
 */
#include "support/invdb_fixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "inv_check.h"
#include "invdb/inv_layout.h"

namespace vexilo::testing {

std::string InvKey(int i) {
  char text[32];
  // InvKey(7) gives "ITEM00007" and then 13 spaces up to 22 bytes.
  std::snprintf(text, sizeof text, "ITEM%05d", i);
  std::string key = text;
  key.resize(22, ' ');
  return key;
}

std::vector<inv::BuildItem> InvItems(int count) {
  std::vector<inv::BuildItem> items;
  for (int i = 0; i < count; ++i)
    items.push_back(inv::BuildItem{InvKey(i), "item " + std::to_string(i), false});
  return items;
}

std::string ExpRecord(const std::string& key) {
  std::string record = key;
  record.resize(22, ' ');
  // Byte 22 is 'a' + 22 % 26, so 'w'; the letters then wrap, and the record ends at 256 bytes.
  for (std::size_t i = 22; i < 256; ++i) record += static_cast<char>('a' + i % 26);
  return record;
}

InvDirectory::InvDirectory(const TempRoot& root, const std::string& relative)
    : path_(root.At(relative)) {
  std::filesystem::create_directories(path_);
  // A failed chdir is recorded without ending the test.
  if (::chdir(path_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << path_;
}

inv::BuiltDatabase InvDirectory::Build(std::vector<inv::BuildItem> items,
                                       const inv::BuildOptions& options) const {
  inv::BuiltDatabase database;
  std::string error;
  // EXPECT rather than ASSERT, so a database is returned even when building fails.
  EXPECT_TRUE(inv::BuildDatabase(std::move(items), options, database, error)) << error;
  EXPECT_TRUE(inv::WriteDatabase(path_, database, true, error)) << error;
  return database;
}

int InvDirectory::OpenDescriptors() const {
  int count = 0;
  for (const std::string& path : {DataPath(), IndexPath()}) {
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) continue;
    // Entries are matched by device and inode, so a descriptor counts whatever path opened it; one
    // open on both files would count twice.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      struct stat open {};
      if (::stat(entry.path().c_str(), &open) == 0 && open.st_dev == file.st_dev &&
          open.st_ino == file.st_ino) {
        ++count;
      }
    }
  }
  return count;
}

std::vector<std::string> InvDirectory::LiveKeys() const {
  std::vector<inv::ListedEntry> entries;
  std::string error;
  EXPECT_TRUE(inv::ListEntries(Index(), entries, error)) << error;
  std::vector<std::string> keys;
  for (const inv::ListedEntry& entry : entries) {
    // Deleted entries stay in the listing with kDeletedTag and are left out here.
    if (entry.tag != inv::kDeletedTag) keys.push_back(entry.key);
  }
  return keys;
}

std::string InvDirectory::ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void InvDirectory::WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::size_t> DifferingBytes(const std::string& a, const std::string& b) {
  std::vector<std::size_t> offsets;
  const std::size_t longest = std::max(a.size(), b.size());
  // At most 64 offsets; bytes past the shorter string differ, so "abc" against "abxde" gives 2, 3
  // and 4.
  for (std::size_t i = 0; i < longest && offsets.size() < 64; ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) offsets.push_back(i);
  }
  return offsets;
}

std::uint16_t U16At(const std::string& bytes, std::size_t offset) {
  // The low byte comes first: bytes 0x34 then 0x12 read as 0x1234.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(offset)) |
                                    (static_cast<unsigned char>(bytes.at(offset + 1)) << 8));
}

void PutU16At(std::string& bytes, std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<char>(value & 0xFF);
  bytes.at(offset + 1) = static_cast<char>(value >> 8);
}

}  // namespace vexilo::testing
