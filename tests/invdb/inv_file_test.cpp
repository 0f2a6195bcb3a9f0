// The INV-R block layer: block addressing, open marks, open failures, the
// 12-slot node cache and what the closes write; and the database object that
// holds both files for an update.
#include "invdb/inv_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "invdb/inv_database.h"
#include "support/invdb_fixture.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BlockStart;
using testing::InvDirectory;
using testing::InvItems;
using testing::TempRoot;
using testing::U16At;

// The names are space padded. NamesAreMatchedWithoutRegardToCase shows the open still finds the
// files under their on-disk names.
constexpr const char* kIndexName = "INV-R.XXX  ";
constexpr const char* kDataName = "INV-R      ";

class InvFileTest : public ::testing::Test {
 protected:
  TempRoot root;
  InvDirectory db{root};
};

// Bytes cycle through 0 to 250. Because 251 does not divide 128, no two 128-byte positions hold
// the same run, so a block read from the wrong offset fails the memcmp.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  // Bytes 8 and 9 are the 16-bit open mark. Clearing them lets the open succeed without reporting
  // that the file was left open.
  bytes[8] = bytes[9] = '\0';  // open mark clear
  return bytes;
}

// Block n covers the 256 bytes from (n - 1) * 128, so each block overlaps half of its neighbours.
// Block 2 starts at 128, and block 7 covers 768 to 1023, the last whole block of a 1024-byte file.
TEST_F(InvFileTest, BlockNumbersAddressHalfOverlappingBlocks) {
  const std::string bytes = Pattern(1024);
  db.SetData(bytes);
  DataHandle* data = OpenDataFile(kDataName);
  ASSERT_NE(data, nullptr);
  std::uint8_t block[256];
  for (const std::uint16_t n : std::initializer_list<std::uint16_t>{2, 3, 4, 7}) {
    ASSERT_EQ(ReadDataBlock(data, n, block), 1) << n;
    EXPECT_EQ(std::memcmp(block, bytes.data() + (n - 1) * 128, 256), 0) << n;
  }
  // Block 0 has no position. Block 8 would run from 896 to 1151, past the 1024 bytes of the file,
  // so both reads fail with kInvTransferFailed.
  for (const std::uint16_t n :
       std::initializer_list<std::uint16_t>{0, 8}) {  // no position; ends past the end of the file
    InvErrorCode = 0;
    EXPECT_EQ(ReadDataBlock(data, n, block), 0) << n;
    EXPECT_EQ(InvErrorCode, kInvTransferFailed) << n;
  }
  InvErrorCode = 0;
  EXPECT_EQ(WriteDataBlock(data, 0, block), 0);
  EXPECT_EQ(InvErrorCode, kInvTransferFailed);
  std::memset(block, 'W', sizeof block);
  // Block 9 starts at 1024, exactly the end of the file, so writing it grows the file to 1280
  // bytes.
  EXPECT_EQ(WriteDataBlock(data, 9, block), 1);  // extends the file
  EXPECT_EQ(CloseDataFile(data), 1);
  const std::string after = db.Data();
  ASSERT_EQ(after.size(), 1280u);
  EXPECT_EQ(after.substr(1024), std::string(256, 'W'));
  // The comparison starts at byte 10, after the open mark. The open set that mark and the close
  // cleared it again.
  EXPECT_EQ(after.substr(10, 1014), bytes.substr(10, 1014));
}

// The open sets the mark on disk at once. A mark already set is reported as kInvWasOpen, but the
// open still returns a handle.
TEST_F(InvFileTest, OpenSetsTheMarkAndACleanCloseClearsIt) {
  db.Build(InvItems(30));
  for (const bool wasOpen : {false, true}) {
    if (wasOpen) {  // a program that ended without closing
      std::string index = db.Index(), data = db.Data();
      testing::PutU16At(index, 8, 1);
      testing::PutU16At(data, 8, 1);
      db.SetIndex(index);
      db.SetData(data);
    }
    DataHandle* data = OpenDataFile(kDataName);
    EXPECT_EQ(InvErrorCode, wasOpen ? kInvWasOpen : kInvOk);
    IndexHandle* index = OpenIndexFile(kIndexName);
    EXPECT_EQ(InvErrorCode, wasOpen ? kInvWasOpen : kInvOk);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(index, nullptr);
    // Both files are checked while they are open, so the mark must already be written, not merely
    // held in memory.
    EXPECT_EQ(U16At(db.Index(), 8), 1);
    EXPECT_EQ(U16At(db.Data(), 8), 1);
    EXPECT_EQ(index->keyLength, 22);
    EXPECT_EQ(index->path[0], index->root);
    // The open leaves the handle's descent path at the root with index 1 current.
    EXPECT_EQ(index->currentIndex, 1);
    EXPECT_EQ(CloseDataFile(data), 1);
    EXPECT_EQ(CloseIndexFile(index), 1);
    EXPECT_EQ(U16At(db.Index(), 8), 0);
    EXPECT_EQ(U16At(db.Data(), 8), 0);
  }
}

// Renames the files to other cases without the padding, then opens them through the padded names.
TEST_F(InvFileTest, NamesAreMatchedWithoutRegardToCase) {
  db.Build(InvItems(3));
  std::filesystem::rename(db.IndexPath(), db.path() + "/inv-r.xxx");
  std::filesystem::rename(db.DataPath(), db.path() + "/Inv-R");
  IndexHandle* index = OpenIndexFile(kIndexName);
  DataHandle* data = OpenDataFile(kDataName);
  ASSERT_NE(index, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(CloseIndexFile(index), 1);
  EXPECT_EQ(CloseDataFile(data), 1);
  // After the close, no file with the original name exists, so the open matched the renamed files
  // rather than creating new ones.
  EXPECT_FALSE(std::filesystem::exists(db.IndexPath()));  // nothing created beside them
}

// The file to damage and the error code its open must leave in InvErrorCode. Missing files and a
// directory expect 9. Short headers, bad roots and a missing block 3 expect 5.
struct OpenFailure {
  const char* name;
  bool index;  // which file is opened
  std::function<void(InvDirectory&)> damage;
  std::uint16_t error;
};

class InvOpenFailures : public ::testing::TestWithParam<OpenFailure> {
 protected:
  TempRoot root;
  InvDirectory db{root};
};

// A failed open must not touch the file's header: it leaves no open mark behind and no descriptor
// open.
TEST_P(InvOpenFailures, GiveNoHandleAndLeaveTheHeaderAsFound) {
  db.Build(InvItems(30));
  GetParam().damage(db);
  const std::string before = GetParam().index ? db.Index() : db.Data();
  if (GetParam().index) {
    EXPECT_EQ(OpenIndexFile(kIndexName), nullptr);
  } else {
    EXPECT_EQ(OpenDataFile(kDataName), nullptr);
  }
  EXPECT_EQ(InvErrorCode, GetParam().error);
  EXPECT_EQ(GetParam().index ? db.Index() : db.Data(), before);
  EXPECT_EQ(db.OpenDescriptors(), 0);
}

// Cuts one file down to size bytes, leaving a header or block 3 incomplete.
std::function<void(InvDirectory&)> Truncate(bool index, std::size_t size) {
  return [=](InvDirectory& db) {
    std::filesystem::resize_file(index ? db.IndexPath() : db.DataPath(), size);
  };
}

// Overwrites the root block number, the first word of the index header.
std::function<void(InvDirectory&)> SetRoot(std::uint16_t root) {
  return [=](InvDirectory& db) {
    std::string index = db.Index();
    testing::PutU16At(index, 0, root);
    db.SetIndex(index);
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvOpenFailures,
    ::testing::Values(OpenFailure{"IndexMissing", true,
                                  [](InvDirectory& db) { std::filesystem::remove(db.IndexPath()); },
                                  9},
                      OpenFailure{"DataMissing", false,
                                  [](InvDirectory& db) { std::filesystem::remove(db.DataPath()); },
                                  9},
                      OpenFailure{"IndexIsADirectory", true,
                                  [](InvDirectory& db) {
                                    std::filesystem::remove(db.IndexPath());
                                    std::filesystem::create_directory(db.IndexPath());
                                  },
                                  9},
                      OpenFailure{"IndexHeaderShort", true, Truncate(true, 100), 5},
                      OpenFailure{"DataHeaderShort", false, Truncate(false, 200), 5},
                      OpenFailure{"RootZero", true, SetRoot(0), 5},
                      OpenFailure{"RootPastTheEnd", true, SetRoot(4000), 5},
                      OpenFailure{"IndexBlock3Missing", true,
                                  [](InvDirectory& db) {
                                    // Root 1 lies inside the 300 bytes that remain, so the open
                                    // can only fail on block 3, which starts at 256 and needs 512
                                    // bytes.
                                    SetRoot(1)(db);
                                    Truncate(true, 300)(db);
                                  },
                                  5},
                      OpenFailure{"DataBlock3Missing", false, Truncate(false, 300), 5}),
    [](const ::testing::TestParamInfo<OpenFailure>& p) { return std::string(p.param.name); });

// A database of 13 or more leaves, opened; the leaves lie at blocks 5, 7, ...
class InvCacheTest : public InvFileTest {
 protected:
  // 150 items at ten to a leaf give 15 leaves, more than the 12 cache slots. The counters are
  // reset after the open, so the tests count only their own reads and writes.
  void SetUp() override {
    db.Build(InvItems(150));  // 15 leaves of 10
    index = OpenIndexFile(kIndexName);
    ASSERT_NE(index, nullptr);
    BlockStats() = InvBlockStats{};
  }
  void TearDown() override {
    if (index) CloseIndexFile(index);
  }
  // Leaves sit two block numbers apart because blocks overlap by half: leaf i starts at 512 + 256
  // * i.
  static std::uint16_t Leaf(int i) { return static_cast<std::uint16_t>(5 + 2 * i); }
  std::vector<std::uint16_t> SlotBlocks() const {
    std::vector<std::uint16_t> blocks;
    // Lists the block each slot holds, in slot order.
    for (const NodeCacheSlot& slot : index->cache) blocks.push_back(slot.block);
    return blocks;
  }
  IndexHandle* index = nullptr;
};

// Twelve fetches fill slots 0 to 11 in turn, and the thirteenth replaces slot 0. The dirty pass
// stores a change to leaf 0 first, so the eviction is the one index write and puts tag 7 on disk.
TEST_F(InvCacheTest, TheThirteenthNodeEvictsTheSlotFilledFirst) {
  for (const bool dirty : {false, true}) {
    SCOPED_TRACE(dirty ? "dirty" : "clean");
    // Empties every slot but keeps its buffer, so the second pass starts with the same empty cache
    // as the first.
    for (NodeCacheSlot& slot : index->cache) slot = NodeCacheSlot{0, 0, 0, slot.buffer};
    BlockStats() = InvBlockStats{};
    ASSERT_EQ(FetchNode(Leaf(0)), 1);
    if (dirty) {
      index->currentNode[6 + 22] = 7;  // first entry's tag
      ASSERT_EQ(StoreNode(1), 1);
    }
    for (int i = 1; i <= 12; ++i) ASSERT_EQ(FetchNode(Leaf(i)), 1);
    std::vector<std::uint16_t> expected{Leaf(12)};
    for (int i = 1; i <= 11; ++i) expected.push_back(Leaf(i));
    EXPECT_EQ(SlotBlocks(), expected);
    EXPECT_EQ(BlockStats().indexReads, 13u);
    EXPECT_EQ(BlockStats().indexWrites, dirty ? 1u : 0u);
    EXPECT_EQ(
        static_cast<int>(static_cast<unsigned char>(db.Index()[BlockStart(Leaf(0)) + 6 + 22])),
        dirty ? 7 : 0);
  }
}

// Refetching leaf 0 costs no read, but slot 0 is still the one replaced by leaf 12. Eviction
// follows fill order, not last use.
TEST_F(InvCacheTest, AHitDoesNotMakeANodeYounger) {
  for (int i = 0; i < 12; ++i) ASSERT_EQ(FetchNode(Leaf(i)), 1);
  ASSERT_EQ(FetchNode(Leaf(0)), 1);  // from the cache: its age stays the highest
  EXPECT_EQ(BlockStats().indexReads, 12u);
  ASSERT_EQ(FetchNode(Leaf(12)), 1);
  EXPECT_EQ(index->cache[0].block, Leaf(12));
  EXPECT_EQ(index->cache[1].block, Leaf(1));
}

TEST_F(InvCacheTest, TheCachedCopyWinsOverTheFile) {
  ASSERT_EQ(FetchNode(Leaf(3)), 1);
  std::uint8_t cached[256];
  std::memcpy(cached, index->currentNode, 256);
  // Writes junk straight into the file behind the handle. Leaf 3 must then be served from its
  // cached copy, since fetching leaf 4 does not evict it.
  const int fd = ::open(db.IndexPath().c_str(), O_WRONLY);
  const std::string junk(256, 'J');
  ASSERT_EQ(::pwrite(fd, junk.data(), 256, static_cast<off_t>(BlockStart(Leaf(3)))), 256);
  ::close(fd);
  ASSERT_EQ(FetchNode(Leaf(4)), 1);
  ASSERT_EQ(FetchNode(Leaf(3)), 1);
  EXPECT_EQ(std::memcmp(index->currentNode, cached, 256), 0);
}

// StoreNode(0) after StoreNode(1) leaves the slot clean, so its eviction writes nothing.
TEST_F(InvCacheTest, StoringACleanCopyReplacesTheDirtyFlag) {
  ASSERT_EQ(FetchNode(Leaf(0)), 1);
  ASSERT_EQ(StoreNode(1), 1);
  ASSERT_EQ(StoreNode(0), 1);
  for (int i = 1; i <= 12; ++i) ASSERT_EQ(FetchNode(Leaf(i)), 1);
  EXPECT_EQ(index->cache[0].block, Leaf(12));
  EXPECT_EQ(BlockStats().indexWrites, 0u);
}

// Only the StoreNode(1) value 9 reaches leaf 2. The value 10 and leaf 5's 11 stay in memory, as
// does the current node. The close writes keptBuffer over block 3 at bytes 256 to 511 and clears
// the mark.
TEST_F(InvCacheTest, CloseWritesDirtyNodesAndBlock3ButNotTheCurrentNode) {
  ASSERT_EQ(FetchNode(Leaf(2)), 1);
  index->currentNode[6 + 22] = 9;
  ASSERT_EQ(StoreNode(1), 1);
  index->currentNode[6 + 22] = 10;  // changed but never stored
  ASSERT_EQ(FetchNode(Leaf(5)), 1);
  index->currentNode[6 + 22] = 11;  // not stored either
  std::memset(index->keptBuffer, 'K', 256);
  ASSERT_EQ(CloseIndexFile(index), 1);
  index = nullptr;
  const std::string after = db.Index();
  EXPECT_EQ(after[BlockStart(Leaf(2)) + 6 + 22], 9);
  EXPECT_EQ(after[BlockStart(Leaf(5)) + 6 + 22], 0);
  EXPECT_EQ(after.substr(256, 256), std::string(256, 'K'));
  EXPECT_EQ(U16At(after, 8), 0);
}

// Writes past the file-size limit fail (EFBIG) while reads still work.
class FileSizeLimit {
 public:
  // Ignores SIGXFSZ so that a write past the limit fails with EFBIG instead of ending the process.
  // Then lowers only the soft limit.
  explicit FileSizeLimit(rlim_t limit) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  // Restores the previous limit and signal handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int);
};

// The limit starts at leaf 14, so leaf 14's dirty slot cannot be written while leaf 1 below it
// can. The close still writes the node it can and releases the descriptor. It returns 0, reports
// kInvHeaderWriteFailed and leaves the open mark set on disk.
TEST_F(InvCacheTest, ANodeThatCannotBeWrittenKeepsTheOpenMarkButTheOthersAreWritten) {
  ASSERT_EQ(FetchNode(Leaf(14)), 1);
  index->currentNode[6 + 22] = 5;
  ASSERT_EQ(StoreNode(1), 1);
  ASSERT_EQ(FetchNode(Leaf(1)), 1);
  index->currentNode[6 + 22] = 6;
  ASSERT_EQ(StoreNode(1), 1);
  std::uint16_t result = 1;
  {
    const FileSizeLimit limit(BlockStart(Leaf(14)));
    result = CloseIndexFile(index);
  }
  index = nullptr;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(InvErrorCode, kInvHeaderWriteFailed);
  EXPECT_EQ(db.OpenDescriptors(), 0);  // the handle is gone all the same
  const std::string after = db.Index();
  EXPECT_EQ(after[BlockStart(Leaf(1)) + 6 + 22], 6);
  EXPECT_EQ(after[BlockStart(Leaf(14)) + 6 + 22], 0);
  EXPECT_EQ(U16At(after, 8), 1);
}

// Leaf 14 is stored dirty into slot 0, and leaves 1 to 11 fill the rest. The fetch of leaf 12 must
// evict slot 0 and cannot write it. The fetch still returns 1 with leaf 12 current, reports
// kInvTransferFailed, and leaves slot 0 holding the dirty leaf 14.
TEST_F(InvCacheTest, AFailedEvictionLeavesTheSlotAndReportsError3) {
  ASSERT_EQ(FetchNode(Leaf(14)), 1);
  ASSERT_EQ(StoreNode(1), 1);
  for (int i = 1; i <= 11; ++i) ASSERT_EQ(FetchNode(Leaf(i)), 1);
  {
    const FileSizeLimit limit(BlockStart(Leaf(14)));
    InvErrorCode = 0;
    EXPECT_EQ(FetchNode(Leaf(12)), 1);  // the node is current all the same
    EXPECT_EQ(InvErrorCode, kInvTransferFailed);
  }
  EXPECT_EQ(index->cache[0].block, Leaf(14));
  EXPECT_NE(index->cache[0].dirty, 0);
  EXPECT_EQ(index->currentBlock, Leaf(12));
}

// A write to a block the data handle holds (block 3, or one overlapping it)
// reaches the file and survives the close, which writes the held copy back.
TEST_F(InvFileTest, WritesToTheHeldBlockSurviveTheClose) {
  // Block 3 covers 256 to 511. Block 2 ends inside it and block 4 starts inside it, so each write
  // overlaps the copy the handle holds. The database is rebuilt for every block.
  for (const std::uint16_t block : std::initializer_list<std::uint16_t>{2, 3, 4}) {
    SCOPED_TRACE(block);
    db.Build(InvItems(5));
    DataHandle* data = OpenDataFile(kDataName);
    ASSERT_NE(data, nullptr);
    std::uint8_t bytes[256];
    std::memset(bytes, 'N', sizeof bytes);
    ASSERT_EQ(WriteDataBlock(data, block, bytes), 1);
    ASSERT_EQ(CloseDataFile(data), 1);
    EXPECT_EQ(db.Data().substr(BlockStart(block), 256), std::string(256, 'N'));
  }
}

TEST_F(InvFileTest, TheDatabaseHoldsBothFilesUntilItGoes) {
  db.Build(InvItems(30));
  {
    // Opens both files on construction and closes them when it goes out of scope.
    const InvDatabase database;
    ASSERT_NE(database.data(), nullptr);
    ASSERT_NE(database.index(), nullptr);
    EXPECT_EQ(U16At(db.Data(), 8), 1);
    EXPECT_EQ(U16At(db.Index(), 8), 1);
    EXPECT_EQ(db.OpenDescriptors(), 2);
  }
  EXPECT_EQ(U16At(db.Data(), 8), 0);
  EXPECT_EQ(U16At(db.Index(), 8), 0);
  EXPECT_EQ(db.OpenDescriptors(), 0);
}

// Both opens are made; when one fails the file that did open is closed again
// (its open mark cleared) when the database goes.
TEST_F(InvFileTest, TheFileThatOpenedIsClosedWhenTheOtherDoesNot) {
  for (const bool indexFails : {true, false}) {
    SCOPED_TRACE(indexFails ? "index fails" : "data fails");
    db.Build(InvItems(30));
    // 100 bytes leave neither header whole, so exactly one open fails.
    std::filesystem::resize_file(indexFails ? db.IndexPath() : db.DataPath(),
                                 100);  // no whole header
    const std::string other = indexFails ? db.Data() : db.Index();
    {
      const InvDatabase database;
      EXPECT_EQ(database.data() != nullptr, indexFails);
      EXPECT_EQ(database.index() != nullptr, !indexFails);
    }
    // The other file is byte for byte as before, so its open mark was set and then cleared by the
    // close.
    EXPECT_EQ(indexFails ? db.Data() : db.Index(), other);
    EXPECT_EQ(db.OpenDescriptors(), 0);
  }
}

// A data file whose close fails does not keep the index open: the index is
// still closed cleanly, and the failure's error code is reported.
TEST_F(InvFileTest, ADataCloseThatFailsStillClosesTheIndex) {
  db.Build(InvItems(30));
  InvDatabase database;
  ASSERT_NE(database.data(), nullptr);
  ASSERT_NE(database.index(), nullptr);
  // The data file is emptied while it is still open, so nothing can be read at block 1.
  std::filesystem::resize_file(db.DataPath(), 0);  // the header is gone under the open file
  InvCloseResult closed;
  {
    // The limit starts at byte 256, where block 3 is written back, so that write fails as well.
    const FileSizeLimit limit(
        256);  // block 3 is not written back, so nothing can be read at block 1
    closed = database.Close();
  }
  EXPECT_FALSE(closed);
  // The error of the failed data close is the one returned, even though the index close after it
  // succeeds.
  EXPECT_EQ(closed.error, kInvOpenReadFailed);
  EXPECT_EQ(U16At(db.Index(), 8), 0);
  EXPECT_EQ(db.OpenDescriptors(), 0);
  EXPECT_EQ(database.data(), nullptr);
  EXPECT_EQ(database.index(), nullptr);
  // Both handles are already null, so a second Close has nothing to do and succeeds.
  EXPECT_TRUE(database.Close());  // nothing is left to close
}

}  // namespace
}  // namespace vexilo
