// The INV-R index search in its four modes, the entry update, and searches
// over damaged trees.
#include "invdb/inv_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "inv_check.h"
#include "support/invdb_fixture.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BlockStart;
using testing::InvDirectory;
using testing::InvItems;
using testing::InvKey;
using testing::ItemBlock;
using testing::TempRoot;

// Tests the INV-R index search through a fixture that builds a database with InvDirectory, opens
// the index file and wraps FindKey. Each wrapped call records the result, the key buffer, the
// pointer, the tag and InvErrorCode read straight after it. The handle keeps a position between
// calls: a FIND_AT_OR_BEFORE search sets it, and FIND_NEXT, FIND_PREVIOUS and DeleteCurrentEntry
// work from it, so several tests search before they step or delete. Entry changes are checked on
// the file bytes after the handle is closed. A parameterised suite damages node headers, child
// pointers and leaf links and expects every search to end with kInvTransferFailed.
constexpr const char* kIndexName = "INV-R.XXX  ";

// Keys are compared as fixed 22-byte fields, so queries are filled with spaces: Padded("A") is "A"
// and 21 spaces, which sorts before every InvKey.
std::string Padded(std::string key) {
  key.resize(22, ' ');
  return key;
}

TEST(InvKeys, CompareKeysGivesTheFirstUnsignedDifference) {
  struct Case {
    std::string a, b;
    std::uint16_t n;
    int expected;
  };
  // Each expected value is a minus b at the first unequal byte taken as unsigned: 0x01 - 0xFF
  // gives -254 and 0xFF - 0x00 gives 255. Only the first n bytes count, so ABX and ABY agree over
  // two bytes and any pair agrees over zero.
  const Case cases[] = {
      {"ABC", "ABC", 3, 0},     {"ABD", "ABC", 3, 1}, {"AB\x01", "AB\xFF", 3, -254},
      {"\xFF", "\x00", 1, 255}, {"ABX", "ABY", 2, 0}, {"X", "Y", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareKeys(reinterpret_cast<const std::uint8_t*>(c.a.data()),
                          reinterpret_cast<const std::uint8_t*>(c.b.data()), c.n),
              c.expected)
        << c.a << " " << c.b;
  }
  std::uint8_t destination[4] = {9, 9, 9, 9};
  const std::uint8_t source[4] = {1, 2, 3, 4};
  // Only three bytes are copied, so the fourth keeps its 9.
  CopyBytes(source, destination, 3);
  EXPECT_EQ(std::vector<int>(destination, destination + 4), (std::vector<int>{1, 2, 3, 9}));
}

// Forty items, three per leaf and two per internal node: fourteen leaves
// under five levels. Items 4 to 11 are deleted, a run across three leaves.
class InvIndexTest : public ::testing::Test {
 protected:
  // The default options give 22-byte keys, three entries per leaf and two per internal node, with
  // separators not raised.
  void Open(std::vector<inv::BuildItem> items, inv::BuildOptions options = {22, 3, 2, false}) {
    db.Build(std::move(items), options);
    index = OpenIndexFile(kIndexName);
    ASSERT_NE(index, nullptr);
  }
  void OpenStandard(bool raise = false) {
    auto items = InvItems(40);
    // The deleted items are still built into the tree with the deleted tag, so they take up leaf
    // entries and their positions count in the offsets used below.
    for (int i = 4; i <= 11; ++i) items[i].deleted = true;
    Open(std::move(items), {22, 3, 2, raise});
  }
  // Closes a handle the test left open; Close nulls the pointer so the same handle is not closed
  // twice.
  void TearDown() override {
    if (index) CloseIndexFile(index);
  }
  void Close() {
    ASSERT_EQ(CloseIndexFile(index), 1);
    index = nullptr;
  }

  struct Found {
    std::uint16_t result;
    std::string key;
    std::uint16_t pointer;
    std::uint8_t tag;
    std::uint16_t error;
  };
  // The key is cut at 22 bytes into a zeroed 64-byte buffer that FindKey may overwrite with the
  // found key; Found::key is those 22 bytes after the call, so tests can see whether the buffer
  // changed. InvErrorCode is read before any other call.
  Found Find(std::uint16_t mode, const std::string& key) {
    std::uint8_t buffer[64] = {};
    std::memcpy(buffer, key.data(), std::min<std::size_t>(key.size(), 22));
    Found found{};
    found.result = FindKey(index, mode, buffer, &found.pointer, &found.tag);
    found.error = InvErrorCode;
    found.key.assign(reinterpret_cast<const char*>(buffer), 22);
    return found;
  }
  // The start key is kept only if the first search returns 1, then the step mode repeats until it
  // returns anything else. The steps get a fresh buffer rather than the found key, so the walk
  // rests on the position the handle keeps.
  std::vector<std::string> Walk(std::uint16_t start, const std::string& from, std::uint16_t step) {
    std::vector<std::string> keys;
    Found found = Find(start, from);
    std::uint8_t buffer[64] = {};
    if (found.result == 1) keys.push_back(found.key);
    for (;;) {
      std::uint16_t pointer = 0;
      std::uint8_t tag = 0;
      if (FindKey(index, step, buffer, &pointer, &tag) != 1) break;
      keys.emplace_back(reinterpret_cast<const char*>(buffer), 22);
    }
    return keys;
  }

  TempRoot root;
  InvDirectory db{root};
  IndexHandle* index = nullptr;
};

TEST_F(InvIndexTest, FindEqualFindsEveryLiveKeyAndNothingElse) {
  OpenStandard();
  for (int i = 0; i < 40; ++i) {
    const bool deleted = i >= 4 && i <= 11;
    const Found found = Find(FIND_EQUAL, InvKey(i));
    EXPECT_EQ(found.result, deleted ? 0 : 1) << i;
    EXPECT_EQ(found.error, kInvOk) << i;
    EXPECT_EQ(found.key, InvKey(i)) << "the key buffer is not changed";
    if (!deleted) {
      EXPECT_EQ(found.pointer, ItemBlock(i)) << i;
    }
  }
  // Fourteen leaves under two-entry nodes give 14, 7, 4, 2 and 1 nodes per level, five levels;
  // depth counts the four below the root.
  EXPECT_EQ(index->depth, 4);
  // ITEM00002A sorts between items 2 and 3, so it matches no entry, and a miss is result 0 with no
  // error.
  const Found absent = Find(FIND_EQUAL, Padded("ITEM00002A"));
  EXPECT_EQ(absent.result, 0);
  EXPECT_EQ(absent.error, kInvOk);
}

TEST_F(InvIndexTest, AtOrBeforeReportsTheNearestLiveEntryAtOrBelowTheKey) {
  OpenStandard();
  struct Case {
    std::string query;
    std::uint16_t result;
    std::string key;
  };
  const Case cases[] = {
      {InvKey(2), 1, InvKey(2)},             // equal
      {Padded("ITEM00002A"), 1, InvKey(2)},  // between two live keys
      {Padded("A"), 1, InvKey(0)},           // below every key: the first entry
      {InvKey(7), 1, InvKey(3)},             // deleted: the live one before, a leaf back
      {Padded("ITEM00011Z"), 1, InvKey(3)},  // after a deleted run
      {Padded("Z"), 1, InvKey(39)},          // above every key
  };
  for (const Case& c : cases) {
    const Found found = Find(FIND_AT_OR_BEFORE, c.query);
    EXPECT_EQ(found.result, c.result) << c.query;
    EXPECT_EQ(found.key, c.key) << c.query;
    EXPECT_EQ(found.error, kInvOk) << c.query;
  }
}

TEST_F(InvIndexTest, AtOrBeforeBelowADeletedFirstEntryFindsNothing) {
  auto items = InvItems(10);
  items[0].deleted = true;
  Open(std::move(items));
  // Item 0 is deleted, so nothing live lies at or below A and the result is 0 without an error.
  const Found found = Find(FIND_AT_OR_BEFORE, Padded("A"));
  EXPECT_EQ(found.result, 0);
  EXPECT_EQ(found.error, kInvOk);
  // The position is before the first entry: the next step finds the first live one.
  const Found next = Find(FIND_NEXT, found.key);
  EXPECT_EQ(next.result, 1);
  // Item 1, not item 0, because the step skips the deleted first entry.
  EXPECT_EQ(next.key, InvKey(1));
}

TEST_F(InvIndexTest, StepsSkipDeletedRunsAcrossLeavesAndStopAtTheEnds) {
  OpenStandard();
  std::vector<std::string> live;
  for (int i = 0; i < 40; ++i) {
    if (i < 4 || i > 11) live.push_back(InvKey(i));
  }
  // From below every key the walk visits the 32 live keys, items 0 to 3 and 12 to 39, crossing the
  // deleted run that spans three leaves.
  EXPECT_EQ(Walk(FIND_AT_OR_BEFORE, Padded("A"), FIND_NEXT), live);
  // The walk left the position past the last entry, so this step returns 0 although InvKey(0) is
  // in the buffer: steps move from the stored position, not from the key passed in.
  const Found pastEnd = Find(FIND_NEXT, InvKey(0));
  EXPECT_EQ(pastEnd.result, 0);
  EXPECT_EQ(pastEnd.error, kInvOk);

  const std::vector<std::string> reversed(live.rbegin(), live.rend());
  EXPECT_EQ(Walk(FIND_AT_OR_BEFORE, Padded("Z"), FIND_PREVIOUS), reversed);
  // Likewise the backward walk left the position before the first entry, so stepping back again
  // finds nothing.
  const Found beforeStart = Find(FIND_PREVIOUS, InvKey(0));
  EXPECT_EQ(beforeStart.result, 0);
  EXPECT_EQ(beforeStart.error, kInvOk);
}

TEST_F(InvIndexTest, ModesOutsideOneToFourAreRefused) {
  OpenStandard();
  // Zero, five and the largest 16-bit value each give result 0 and set kInvBadMode.
  for (const std::uint16_t mode : std::initializer_list<std::uint16_t>{0, 5, 65535}) {
    EXPECT_EQ(Find(mode, InvKey(1)).result, 0);
    EXPECT_EQ(InvErrorCode, kInvBadMode);
  }
}

TEST_F(InvIndexTest, DeleteKeyTagsTheEntryAndChangesNothingElse) {
  OpenStandard();
  // These bytes are read while the handle is open, so the open mark at byte 8 is set here and
  // cleared in the copy read after Close.
  const std::string before = db.Index();
  const std::string deleted = InvKey(20), wasDeleted = InvKey(7), absent = Padded("NOPE");
  const auto* key = reinterpret_cast<const std::uint8_t*>(deleted.data());
  EXPECT_EQ(DeleteKey(index, key), 1);
  EXPECT_EQ(Find(FIND_EQUAL, InvKey(20)).result, 0);
  EXPECT_EQ(InvErrorCode, kInvOk);
  // A second delete of the same key returns 0, and UpdateEntry returns 0 both for an entry already
  // deleted (item 7) and for a key not in the index.
  EXPECT_EQ(DeleteKey(index, key), 0) << "already deleted";
  EXPECT_EQ(UpdateEntry(index, reinterpret_cast<const std::uint8_t*>(wasDeleted.data()), 99, 1), 0);
  EXPECT_EQ(UpdateEntry(index, reinterpret_cast<const std::uint8_t*>(absent.data()), 99, 1), 0);
  Close();

  // Item 20 is the third entry of leaf 6 (items 18 to 20), block 5 + 2 * 6;
  // its tag becomes 255 and its pointer (45) 0. The open mark is back at 0.
  const std::string after = db.Index();
  // Nodes start with a 6-byte header and hold 25-byte entries (22 key bytes, a tag byte, a 2-byte
  // pointer), so the third entry begins at 6 + 2 * 25 = 56, its tag at +22 and its pointer at +23.
  // Pointer 45 changes only in the byte at +23 because its other byte is already 0.
  const std::size_t entry = BlockStart(17) + 6 + 2 * 25;
  EXPECT_EQ(testing::DifferingBytes(before, after),
            (std::vector<std::size_t>{8, entry + 22, entry + 23}));
  EXPECT_EQ(static_cast<unsigned char>(after[entry + 22]), 255);
  EXPECT_EQ(testing::U16At(after, entry + 23), 0);
}

TEST_F(InvIndexTest, ARootLeafIsSearchedAtDepthZero) {
  // Five items fit in one leaf here, so the root is a leaf and the search path holds only the
  // root.
  Open(InvItems(5), {22, 0, 0, false});
  const Found found = Find(FIND_EQUAL, InvKey(4));
  EXPECT_EQ(found.result, 1);
  EXPECT_EQ(index->depth, 0);
  EXPECT_EQ(index->path[0], index->root);
  EXPECT_EQ(index->currentBlock, index->root);
}

TEST_F(InvIndexTest, AnEmptyTreeHasNothingAtOrBeforeAnyKey) {
  Open({});
  const Found found = Find(FIND_AT_OR_BEFORE, InvKey(1));
  EXPECT_EQ(found.result, 0);
  EXPECT_EQ(found.error, kInvOk);
  // With no entries the key buffer is left as given and each mode tried returns 0.
  EXPECT_EQ(found.key, InvKey(1));
  EXPECT_EQ(Find(FIND_NEXT, InvKey(1)).result, 0);
  EXPECT_EQ(Find(FIND_EQUAL, InvKey(1)).result, 0);
}

// With separators above their child's first key, the descent for such a key
// ends one leaf early: FIND_EQUAL misses it, FIND_AT_OR_BEFORE followed by
// FIND_NEXT reaches it, and the entry at that position can be deleted.
TEST_F(InvIndexTest, KeysUnderARaisedSeparatorAreReachedByStepping) {
  OpenStandard(/*raise=*/true);
  std::vector<int> stepped;
  for (int i = 0; i < 40; ++i) {
    if (i >= 4 && i <= 11) continue;
    // Keys FIND_EQUAL still finds are skipped; only those the early descent misses are collected.
    if (Find(FIND_EQUAL, InvKey(i)).result == 1) continue;
    stepped.push_back(i);
    const Found before = Find(FIND_AT_OR_BEFORE, InvKey(i));
    // The descent ends in the leaf before, so the nearest key at or below is an earlier one and
    // the next step crosses into the right leaf.
    EXPECT_NE(before.key, InvKey(i));
    const Found next = Find(FIND_NEXT, before.key);
    EXPECT_EQ(next.result, 1);
    EXPECT_EQ(next.key, InvKey(i));
    EXPECT_EQ(next.pointer, ItemBlock(i));
  }
  ASSERT_FALSE(stepped.empty());
  const int target = stepped.front();
  // These two searches put the handle's position on the target entry, which DeleteCurrentEntry
  // then tags as deleted.
  Find(FIND_AT_OR_BEFORE, InvKey(target));
  Find(FIND_NEXT, InvKey(target));
  EXPECT_EQ(DeleteCurrentEntry(index), 1);
  EXPECT_EQ(DeleteCurrentEntry(index), 0) << "a deleted entry is not changed again";
  Close();

  const inv::CheckReport report = inv::CheckDatabase(db.Index(), db.Data());
  EXPECT_TRUE(report.Sound()) << report.problems.front();
  // One fewer key is reached only by stepping, since the target is now deleted.
  EXPECT_EQ(report.steppedKeys, stepped.size() - 1);
  const auto keys = db.LiveKeys();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), InvKey(target)), 0);
  // 40 items less the 8 deleted by the build and the target leave 31 live keys.
  EXPECT_EQ(keys.size(), 40u - 8u - 1u);
}

// Damage that must give error 3, never a crash, a read outside a node or an
// endless walk. Each case damages the standard tree and runs one search.
struct Damage {
  const char* name;
  // Receives the index bytes to change in place and the root block number.
  std::function<void(std::string& index, std::uint16_t root)> apply;
  std::uint16_t mode;
  std::string key;
};

class InvIndexDamage : public InvIndexTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(InvIndexDamage, GivesError3) {
  auto items = InvItems(12);
  // Only items 0 to 2 stay live, all in leaf 5; the other three leaves hold only deleted entries,
  // so any walk out of leaf 5 must cross them.
  for (int i = 3; i < 12; ++i) items[i].deleted = true;
  db.Build(std::move(items), {22, 3, 2, false});  // leaves 5, 7, 9, 11; root 17
  std::string bytes = db.Index();
  // The root block number is the first two bytes of the index file.
  GetParam().apply(bytes, testing::U16At(bytes, 0));
  db.SetIndex(bytes);
  index = OpenIndexFile(kIndexName);
  ASSERT_NE(index, nullptr);
  // Steps start from a position in the first leaf.
  if (GetParam().mode == FIND_NEXT) {
    // This search reaches leaf 5 without meeting the damage, so the step that follows must be the
    // one that leaves the first leaf.
    ASSERT_EQ(Find(FIND_AT_OR_BEFORE, InvKey(2)).result, 1);
  }
  const Found found = Find(GetParam().mode, GetParam().key);
  EXPECT_EQ(found.result, 0);
  EXPECT_EQ(found.error, kInvTransferFailed);
}

void PutCount(std::string& index, std::uint16_t block, int count) {
  // Byte 5 of a node header holds its entry count.
  index[BlockStart(block) + 5] = static_cast<char>(count);
}
void PutFirstChild(std::string& index, std::uint16_t block, std::uint16_t child) {
  // The first entry starts at offset 6 and its pointer 23 bytes into it; in an internal node that
  // pointer names the first child.
  testing::PutU16At(index, BlockStart(block) + 6 + 23, child);
}

// Leaf headers hold the next leaf at byte 1 and the previous leaf at byte 3. The counts 200 and
// 255 exceed three-entry leaves and 11 exceeds the two-entry root; child 0 and child 40000 name no
// node; a root that is its own child makes the descent repeat; leaf 9 linking forward to leaf 7
// makes a two-leaf cycle of deleted entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvIndexDamage,
    ::testing::Values(
        Damage{"LeafCountBeyondCapacity",
               [](std::string& b, std::uint16_t) { PutCount(b, 5, 200); }, FIND_EQUAL, InvKey(1)},
        Damage{"RootCountBeyondCapacity",
               [](std::string& b, std::uint16_t r) { PutCount(b, r, 11); }, FIND_AT_OR_BEFORE,
               InvKey(1)},
        Damage{"ChildPointerZero", [](std::string& b, std::uint16_t r) { PutFirstChild(b, r, 0); },
               FIND_EQUAL, InvKey(0)},
        Damage{"ChildPointerPastTheEnd",
               [](std::string& b, std::uint16_t r) { PutFirstChild(b, r, 40000); }, FIND_EQUAL,
               InvKey(0)},
        Damage{"NodeIsItsOwnChild", [](std::string& b, std::uint16_t r) { PutFirstChild(b, r, r); },
               FIND_AT_OR_BEFORE, InvKey(0)},
        Damage{"LeafChainLoopsThroughDeletedEntries",
               [](std::string& b, std::uint16_t) { testing::PutU16At(b, BlockStart(9) + 1, 7); },
               FIND_NEXT, InvKey(2)},
        Damage{"LeafChainLoopsBackwards",
               [](std::string& b, std::uint16_t) {
                 // Leaves 5 and 11 name each other as previous leaf and all three entries of leaf
                 // 5 are tagged 255, so a search back from item 2 meets only deleted entries
                 // around a two-leaf cycle.
                 testing::PutU16At(b, BlockStart(5) + 3, 11);
                 testing::PutU16At(b, BlockStart(11) + 3, 5);
                 for (int i = 0; i < 3; ++i)
                   b[BlockStart(5) + 6 + i * 25 + 22] = static_cast<char>(255);
               },
               FIND_AT_OR_BEFORE, InvKey(2)},
        Damage{"LeafChainLeadsToAnInternalNode",
               [](std::string& b, std::uint16_t r) { testing::PutU16At(b, BlockStart(7) + 1, r); },
               FIND_NEXT, InvKey(2)},
        Damage{"NextLeafCountBeyondCapacity",
               [](std::string& b, std::uint16_t) { PutCount(b, 7, 255); }, FIND_NEXT, InvKey(2)}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexilo
