// Building databases and checking them: the shapes the builder makes are
// sound, each kind of damage is named, and bad build input is refused.
#include "inv_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "inv_build.h"
#include "invdb/inv_layout.h"
#include "support/invdb_fixture.h"

namespace vexilo::inv {
namespace {

using vexilo::testing::BlockStart;
using vexilo::testing::InvItems;
using vexilo::testing::InvKey;
using vexilo::testing::PutU16At;

// Builds with EXPECT rather than ASSERT, so a refused build records its error and the caller goes
// on with the empty BuiltDatabase it was given. The options read key length, entries per leaf,
// entries per internal node and whether separators are raised.
BuiltDatabase Build(std::vector<BuildItem> items, const BuildOptions& options) {
  BuiltDatabase database;
  std::string error;
  EXPECT_TRUE(BuildDatabase(std::move(items), options, database, error)) << error;
  return database;
}

// One tree shape: the item count and build options go in, and levels is the height that both the
// builder and the check must report.
struct Shape {
  const char* name;
  int items;
  BuildOptions options;
  int levels;
};

class BuiltShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(BuiltShapes, AreSoundAndListInKeyOrder) {
  const Shape& shape = GetParam();
  auto items = InvItems(shape.items);
  // Every seventh item from item 0 is deleted. The listing loop below applies the same rule, so
  // items 0, 7, 14 and so on must come back with the deleted tag.
  for (int i = 0; i < shape.items; i += 7) items[i].deleted = true;
  // The items are fed in descending order, so the listing can only be in key order if the builder
  // sorts them itself.
  std::reverse(items.begin(), items.end());  // input order does not matter
  const BuiltDatabase database = Build(items, shape.options);
  const CheckReport report = CheckDatabase(database.index, database.data);
  EXPECT_TRUE(report.Sound()) << report.problems.front();
  EXPECT_EQ(report.levels, shape.levels);
  EXPECT_EQ(database.levels, shape.levels);
  // Deleted entries stay in the tree, so live plus deleted must account for every item built.
  EXPECT_EQ(report.liveEntries + report.deletedEntries, static_cast<std::size_t>(shape.items));
  // Stepped keys are counted only when separators are raised, and each raised shape here must
  // produce at least one.
  EXPECT_EQ(report.steppedKeys > 0, shape.options.raiseSeparators);

  std::vector<ListedEntry> entries;
  std::string error;
  ASSERT_TRUE(ListEntries(database.index, entries, error)) << error;
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(shape.items));
  for (int i = 0; i < shape.items; ++i) {
    EXPECT_EQ(entries[i].key, InvKey(i));
    const bool deleted = i % 7 == 0;
    EXPECT_EQ(entries[i].tag, deleted ? kDeletedTag : 0);
    EXPECT_EQ(entries[i].pointer, deleted ? 0 : vexilo::testing::ItemBlock(i));
  }
}

// With ten entries to a full node, 1000 items fill 100 leaves, then 10 internal nodes, then a
// root: 3 levels. 1001 items need 101 leaves, 11 nodes, 2 nodes and a root: 4 levels. One item per
// leaf and two per node halve 256 leaves eight times: 9 levels. 100 items, three to a node, go 34,
// 12, 4, 2, 1: 5 levels.
INSTANTIATE_TEST_SUITE_P(Cases, BuiltShapes,
                         ::testing::Values(Shape{"Empty", 0, {22, 0, 0, false}, 1},
                                           Shape{"RootLeaf", 10, {22, 0, 0, false}, 1},
                                           Shape{"FullNodes", 1000, {22, 0, 0, false}, 3},
                                           Shape{"FullNodesPlusOne", 1001, {22, 0, 0, false}, 4},
                                           Shape{"NineLevels", 256, {22, 1, 2, false}, 9},
                                           Shape{"RaisedSeparators", 100, {22, 3, 3, true}, 5}),
                         [](const ::testing::TestParamInfo<Shape>& p) {
                           return std::string(p.param.name);
                         });

// Forty items, three to a leaf, two to an internal node: leaves at blocks 5
// to 31 (items 3i to 3i + 2 in leaf 5 + 2i), the root at block 59.
struct Damage {
  const char* name;
  // Corrupts the built index or data in place before the check runs.
  std::function<void(std::string& index, std::string& data)> apply;
  // A substring that at least one reported problem must contain.
  const char* problem;
};

class Damaged : public ::testing::TestWithParam<Damage> {};

TEST_P(Damaged, IsReportedAsAProblem) {
  // 40 items at three to a leaf make 14 leaves. At two to an internal node these need 7, 4, 2 and
  // then 1 node, so the root's second separator splits the keys at 24. Leaf 9 is the third leaf
  // and holds items 6 to 8.
  BuiltDatabase database = Build(InvItems(40), {22, 3, 2, false});
  GetParam().apply(database.index, database.data);
  const CheckReport report = CheckDatabase(database.index, database.data);
  ASSERT_FALSE(report.Sound());
  bool named = false;
  for (const std::string& problem : report.problems)
    named |= problem.find(GetParam().problem) != std::string::npos;
  EXPECT_TRUE(named) << report.problems.front();
}

// Offset of entry number index in a node: a 6-byte node header, then 25-byte entries made of a
// 22-byte key, a tag byte and a 2-byte pointer. Adding 22 reaches the tag and adding 23 reaches
// the pointer.
std::size_t Entry(std::uint16_t block, int index) {
  return BlockStart(block) + 6 + 25 * static_cast<std::size_t>(index);
}

// Overwrites exactly 22 bytes, so key must be a full 22-byte key.
void SetKey(std::string& index, std::size_t entry, const std::string& key) {
  index.replace(entry, 22, key);
}

// The root block number is the first 16-bit word of the index header.
std::uint16_t Root(const std::string& index) { return vexilo::testing::U16At(index, 0); }

// In leaf 9, byte 5 is the entry count, bytes 1 and 3 hold the next and previous leaf, and those
// links should be 11 and 7. Setting its first key to key 8 puts it above key 7 beside it. Key 1
// puts it below key 5, the last key of leaf 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, Damaged,
    ::testing::Values(
        Damage{"IndexOpenMark", [](std::string& i, std::string&) { PutU16At(i, 8, 1); },
               "index open mark is 1"},
        Damage{"DataOpenMark", [](std::string&, std::string& d) { PutU16At(d, 8, 1); },
               "data open mark is 1"},
        Damage{"KeyLength", [](std::string& i, std::string&) { PutU16At(i, 2, 0); },
               "outside 1 to 32"},
        Damage{"CountBeyondCapacity",
               [](std::string& i, std::string&) { i[BlockStart(9) + 5] = 11; },
               "more than the 10 that fit"},
        Damage{"NextLeaf", [](std::string& i, std::string&) { PutU16At(i, BlockStart(9) + 1, 13); },
               "next leaf is 13"},
        Damage{"PreviousLeaf",
               [](std::string& i, std::string&) { PutU16At(i, BlockStart(9) + 3, 0); },
               "previous leaf is 0"},
        Damage{"KeysOutOfOrder",
               [](std::string& i, std::string&) { SetKey(i, Entry(9, 0), InvKey(8)); },
               "out of order"},
        Damage{"LeafBelowTheOneBefore",
               [](std::string& i, std::string&) { SetKey(i, Entry(9, 0), InvKey(1)); },
               "below the last key of the leaf before"},
        Damage{"ItemPastTheEnd",
               [](std::string& i, std::string&) { PutU16At(i, Entry(9, 1) + 23, 999); },
               "outside the data file"},
        Damage{"ItemMarkedDeleted",
               [](std::string&, std::string& d) {
                 // Zeroes the first byte of item 12's data block while its index entry stays live,
                 // and the check reports that as a deleted mark.
                 d[BlockStart(vexilo::testing::ItemBlock(12))] = '\0';
               },
               "is marked deleted"},
        Damage{"SharedItem",
               [](std::string& i, std::string&) { PutU16At(i, Entry(9, 1) + 23, 13); },
               "more than one live key"},
        Damage{"SeparatorTooLow",  // keys 3 to 23 would descend into the root's second child
               [](std::string& i, std::string&) { SetKey(i, Entry(Root(i), 1), InvKey(3)); },
               "not found by a lookup"},
        Damage{"SeparatorTooHigh",  // keys 24 to 27 would end two leaves early
               [](std::string& i, std::string&) { SetKey(i, Entry(Root(i), 1), InvKey(28)); },
               "not found by a lookup"},
        Damage{"Cycle",
               [](std::string& i, std::string&) { PutU16At(i, Entry(Root(i), 1) + 23, Root(i)); },
               "reached twice"},
        Damage{"Truncated", [](std::string& i, std::string&) { i.resize(BlockStart(31)); },
               "outside the index file"}),
    [](const ::testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

TEST(BuildDatabase, RefusesInputThatCannotMakeADatabase) {
  struct Case {
    const char* name;
    std::vector<BuildItem> items;
    BuildOptions options;
    const char* error;
  };
  // Each case goes just past a limit. A 23-byte key is over 22, and 257 text bytes are over 256.
  // Eleven leaf entries are over the 10 that fit, and one entry per internal node is under two. A
  // key length of 33 is over 32. 257 items at one per leaf and two per node need a tenth level.
  const Case cases[] = {
      {"duplicate", {{"A", "", false}, {"B", "", false}, {"A", "", false}}, {}, "duplicate key"},
      {"long key", {{std::string(23, 'K'), "", false}}, {}, "longer than 22 bytes"},
      {"long text", {{"A", std::string(257, 't'), false}}, {}, "longer than 256 bytes"},
      {"leaf fan-out", {{"A", "", false}}, {22, 11, 0, false}, "entries per leaf"},
      {"node fan-out", {{"A", "", false}}, {22, 0, 1, false}, "entries per internal node"},
      {"key length", {{"A", "", false}}, {33, 0, 0, false}, "key length"},
      {"too deep", InvItems(257), {22, 1, 2, false}, "deeper than 9 levels"},
  };
  for (const Case& c : cases) {
    BuiltDatabase database;
    std::string error;
    EXPECT_FALSE(BuildDatabase(c.items, c.options, database, error)) << c.name;
    // Only a substring of the error is checked, so the wording around it may change.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST(BuildInput, ReadsKeysTextsFlagsAndEscapes) {
  std::vector<BuildItem> items;
  std::string error;
  // Comment lines and blank lines are skipped, and a CR before the LF is dropped. Fields are key,
  // text and an optional D flag. Backslash escapes a comma, a backslash or a two-digit \x byte.
  ASSERT_TRUE(ParseBuildInput("# comment\n\nA1,first item\r\nB\\,2,text\\\\x,D\n\\x00\\xFFZ\n",
                              items, error))
      << error;
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].key, "A1");
  EXPECT_EQ(items[0].text, "first item");
  EXPECT_FALSE(items[0].deleted);
  EXPECT_EQ(items[1].key, "B,2");
  // The escaped backslash becomes a single backslash, so the x after it stays literal text.
  EXPECT_EQ(items[1].text, "text\\x");
  EXPECT_TRUE(items[1].deleted);
  // Escapes may produce any byte, including NUL. PrintableKey writes those bytes back as escapes.
  EXPECT_EQ(items[2].key, std::string("\0\xFFZ", 3));
  EXPECT_EQ(PrintableKey(items[2].key), "\\x00\\xFFZ");

  for (const char* bad : {"A\\q\n", "A,b,D,x\n", "A,b,Q\n", "A\\x4\n"}) {
    items.clear();
    EXPECT_FALSE(ParseBuildInput(bad, items, error)) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
}

TEST(BuildInput, KeyAboveIsTheNextKeyOfTheSameLength) {
  EXPECT_EQ(KeyAbove("AB"), "AC");
  // Adding one to the last byte carries when that byte is FF, the same way a number carries to the
  // next digit.
  EXPECT_EQ(KeyAbove(std::string("A\xFF", 2)), std::string("B\0", 2));
  // A key of all FF bytes has no greater key of the same length, so it comes back unchanged.
  EXPECT_EQ(KeyAbove(std::string("\xFF\xFF", 2)), std::string("\xFF\xFF", 2));
}

}  // namespace
}  // namespace vexilo::inv
