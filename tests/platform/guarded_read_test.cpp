// Guarded reads of whole files and of files in pieces, and the digest of a
// file read so.
#include "platform/guarded_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "file_test_helpers.h"
#include "platform/digest.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

namespace fs = std::filesystem;
using file_test::OpenDescriptors;
using vexilo::testing::TempRoot;

TEST(ReadWholeFile, ReadsRegularFilesAndTellsMissingFromUnreadable) {
  TempRoot root;
  // 13 bytes with CR LF, a NUL and 0xFF; the explicit length keeps the NUL, and the read must give
  // them back byte for byte.
  const std::string bytes("line 1\r\nA\0B\xff\n", 13);
  root.Write("C/Store/Inbound/GIV_Maintenance.001", bytes);
  fs::create_symlink(root.At("C/Store/Inbound/GIV_Maintenance.001"),
                     root.At("C/Store/Inbound/link"));
  ASSERT_EQ(::mkfifo(root.At("C/Store/Inbound/pipe").c_str(), 0600), 0);

  // The "stale" start shows the read replaces the string's content rather than appending to it.
  std::string content = "stale";
  EXPECT_EQ(ReadWholeFile("C:\\STORE\\inbound\\giv_maintenance.001", content), ReadStatus::Ok);
  EXPECT_EQ(content, bytes);

  struct Case {
    const char* path;
    ReadStatus expected;
  } cases[] = {
      {"C:\\Store\\Inbound\\GIV_Maintenance.002", ReadStatus::Missing},
      {"C:\\Store\\Nowhere\\GIV_Maintenance.001", ReadStatus::Missing},
      {"C:\\Store\\..\\x", ReadStatus::Missing},
      {"C:\\Store\\Inbound\\link", ReadStatus::Failed},
      {"C:\\Store\\Inbound\\pipe", ReadStatus::Failed},
      {"C:\\Store\\Inbound", ReadStatus::Failed},
  };
  // Missing is for names that do not exist, ".." included; Failed is for a link, a pipe or a
  // directory; either way content ends empty.
  for (const Case& c : cases) {
    content = "stale";
    // Counting descriptors around the call catches any failure path that leaves the file open.
    const std::size_t descriptors = OpenDescriptors();
    EXPECT_EQ(ReadWholeFile(c.path, content), c.expected) << c.path;
    EXPECT_TRUE(content.empty()) << c.path;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.path;
  }
}

TEST(ReadFileInPieces, PiecesMakeTheWholeFileAndItsDigest) {
  TempRoot root;
  std::string bytes;
  // The text grows line by line to at least 700000 bytes, so the reader must hand it over in
  // several pieces.
  for (int i = 0; bytes.size() < 700000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  root.Write("C/Store/Inbound/GIV_Maintenance.001", bytes);
  std::string joined;
  int pieces = 0;
  EXPECT_EQ(ReadFileInPieces("C:\\Store\\Inbound\\GIV_Maintenance.001",
                             [&](std::string_view piece) {
                               joined.append(piece);
                               ++pieces;
                             }),
            ReadStatus::Ok);
  EXPECT_EQ(joined, bytes);
  // More than one piece shows the file arrived in parts, and their join matched the whole file.
  EXPECT_GT(pieces, 1);
  std::string digest;
  EXPECT_EQ(Sha256HexOfFile("C:\\Store\\Inbound\\GIV_Maintenance.001", digest), ReadStatus::Ok);
  EXPECT_EQ(digest, Sha256Hex(bytes));
  // A missing file gives Missing and clears the digest that the previous call had set.
  EXPECT_EQ(Sha256HexOfFile("C:\\Store\\Inbound\\GIV_Maintenance.002", digest),
            ReadStatus::Missing);
  EXPECT_TRUE(digest.empty());
}

TEST(Sha256Hex, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The explicit length keeps the NUL; only the 64-character length of the hex text is checked.
  EXPECT_EQ(Sha256Hex(std::string("\0\xFD\r\n", 4)).size(), 64u);
}

}  // namespace
}  // namespace vexilo::platform
