// Damaged databases never crash, overrun or hang the update: thousands of
// index and data files, random or a sound database with random damage, go
// through the recipe-explosion records, every search mode, the check and the
// listing. A database the check calls sound stays sound after the update.
//
// The key-order lookup against the two-step one (at or before, then next) it
// replaces in the update: over random trees of every shape, with runs of
// deleted entries, equal keys and emptied leaves, both report the same entry
// for every key and leave byte-identical files and the same outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/store_paths.h"
#include "inv_check.h"
#include "invdb/inv_database.h"
#include "invdb/inv_file.h"
#include "invdb/inv_index.h"
#include "invdb/recipe_explosion.h"
#include "support/chosen_file.h"
#include "support/invdb_fixture.h"
#include "support/recording_view.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::InvDirectory;
using testing::InvItems;
using testing::InvKey;

class Damager {
 public:
  explicit Damager(std::uint32_t seed) : random_(seed) {}

  std::size_t Below(std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  std::uint16_t Block() {
    static const std::uint16_t interesting[] = {0,  1,  2,  3,  4,  5,  7,    9,
                                                11, 13, 41, 43, 81, 83, 65535};
    return Below(4) == 0 ? static_cast<std::uint16_t>(Below(65536))
                         : interesting[Below(std::size(interesting))];
  }

  std::string RandomBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

  // A few damaging edits on a sound index: random bytes, block pointers,
  // entry counts, node kinds, tags, header words.
  void Damage(std::string& index) {
    const std::size_t edits = 1 + Below(4);
    for (std::size_t e = 0; e < edits && index.size() > 16; ++e) {
      const std::size_t node = 512 + 256 * Below((index.size() - 512) / 256 + 1);
      switch (Below(8)) {
        case 0:
          index[Below(index.size())] = static_cast<char>(Below(256));
          break;
        case 1:  // next or previous leaf
          if (node + 5 <= index.size()) testing::PutU16At(index, node + 1 + 2 * Below(2), Block());
          break;
        case 2:  // entry count
          if (node + 6 <= index.size())
            index[node + 5] = static_cast<char>(Below(2) ? Below(256) : Below(12));
          break;
        case 3:  // node kind
          if (node < index.size()) index[node] = static_cast<char>(Below(2));
          break;
        case 4:  // a child or item pointer
          if (node + 256 <= index.size())
            testing::PutU16At(index, node + 6 + 25 * Below(10) + 23, Block());
          break;
        case 5:  // a tag
          if (node + 256 <= index.size())
            index[node + 6 + 25 * Below(10) + 22] = static_cast<char>(255);
          break;
        case 6:  // root or key length
          testing::PutU16At(index, 2 * Below(2),
                            Below(2) ? Block() : static_cast<std::uint16_t>(Below(40)));
          break;
        default:  // truncated
          index.resize(Below(index.size() + 1));
          break;
      }
    }
  }

 private:
  std::mt19937 random_;
};

// Each fuzz test runs its rounds in shards of their own seed: the same number
// of rounds in all, and each shard a test that CTest can run beside the
// others.
struct FuzzShard {
  const char* name;
  std::uint32_t seed;
  int rounds;
};

std::string ShardName(const ::testing::TestParamInfo<FuzzShard>& info) { return info.param.name; }

class DamagedFilesNeverCrashTheUpdate : public ::testing::TestWithParam<FuzzShard> {};

TEST_P(DamagedFilesNeverCrashTheUpdate, NorLeaveASoundDatabaseUnsound) {
  const FuzzShard& shard = GetParam();
  testing::TempRoot root;
  root.MakeStoreTree();
  InvDirectory db(root);
  auto items = InvItems(60);
  for (int i = 20; i < 26; ++i) items[i].deleted = true;
  db.Build(items, {22, 3, 2, true});
  const std::string soundIndex = db.Index();
  const std::string soundData = db.Data();

  RecordingView view;
  vexilo::Run run{view};
  run.paths = ComputeStorePaths("", "STORE7");
  run.state.SetCurrent(MaintenanceKind::EXP, true);
  const LoadedFile file =
      testing::ChosenFile(run, MaintenanceKind::EXP, SourceMarker::Inbound, "EXP_BIN.001", 1);

  Damager damager(shard.seed);
  int soundAfterDamage = 0;
  for (int round = 0; round < shard.rounds; ++round) {
    std::string index = soundIndex;
    std::string data = soundData;
    if (round % 5 == 0) {
      index = damager.RandomBytes(damager.Below(3000));
      if (index.size() >= 4 && damager.Below(2)) {
        testing::PutU16At(index, 2, 22);
        testing::PutU16At(index, 0, damager.Block());
      }
    } else {
      damager.Damage(index);
    }
    if (round % 7 == 0) data.resize(damager.Below(data.size() + 1));
    db.SetIndex(index);
    db.SetData(data);
    const bool sound = inv::CheckDatabase(index, data).Sound();
    std::vector<inv::ListedEntry> entries;
    std::string error;
    inv::ListEntries(index, entries, error);

    if (round % 100 == 0) {
      std::string content;
      for (int k = 0; k < 6; ++k)
        content += testing::ExpRecord(InvKey(static_cast<int>(damager.Below(64))));
      root.Write("C/Store/Inbound/EXP_BIN.001", content);
      ApplyRecipeExplosion(run, file);
    } else {
      InvDatabase database("INV-R", "INV-R.XXX");
      if (database.data() && database.index() && database.index()->keyLength == 22) {
        for (int k = 0; k < 8; ++k) {
          std::string record = testing::ExpRecord(InvKey(static_cast<int>(damager.Below(64))));
          ApplyExplosionRecord(database, reinterpret_cast<std::uint8_t*>(record.data()));
        }
        std::uint8_t key[256] = {};
        std::uint16_t pointer = 0;
        std::uint8_t tag = 0;
        std::memcpy(key, InvKey(static_cast<int>(damager.Below(64))).data(), 22);
        for (const std::uint16_t mode :
             std::initializer_list<std::uint16_t>{1, 2, 3, 3, 4, 4, 2, 4}) {
          FindKey(database.index(), mode, key, &pointer, &tag);
        }
      }
    }
    if (sound) {
      ++soundAfterDamage;
      const inv::CheckReport after = inv::CheckDatabase(db.Index(), db.Data());
      ASSERT_TRUE(after.Sound()) << "round " << round << ": " << after.problems.front();
    }
  }
  EXPECT_EQ(db.OpenDescriptors(), 0);
  EXPECT_GT(soundAfterDamage, 0);  // some damage is harmless (item text, keys out of the way)
}

// 2,000 rounds.
INSTANTIATE_TEST_SUITE_P(
    InvFuzz, DamagedFilesNeverCrashTheUpdate,
    ::testing::Values(FuzzShard{"Seed1", 20240611, 250}, FuzzShard{"Seed2", 20240612, 250},
                      FuzzShard{"Seed3", 20240613, 250}, FuzzShard{"Seed4", 20240614, 250},
                      FuzzShard{"Seed5", 20240615, 250}, FuzzShard{"Seed6", 20240616, 250},
                      FuzzShard{"Seed7", 20240617, 250}, FuzzShard{"Seed8", 20240618, 250}),
    ShardName);

// The record as the update applied it before: FIND_AT_OR_BEFORE, and when
// that does not report the key, FIND_NEXT, each of which walks to the
// nearest live entry over every deleted one in between; then the same
// deletion of what the lookup reported.
ExplosionOutcome ApplyRecordByTwoStepLookup(InvDatabase& database, std::uint8_t* record) {
  IndexHandle* index = database.index();
  DataHandle* data = database.data();
  if (!index || !data || index->keyLength != 22) return ExplosionOutcome::NoDatabase;
  std::uint8_t key[256] = {};
  std::memcpy(key, record, 22);
  std::uint16_t pointer = 0;
  std::uint8_t tag = 0;
  std::uint16_t found = FindKey(index, FIND_AT_OR_BEFORE, key, &pointer, &tag);
  if (InvErrorCode != kInvOk) return ExplosionOutcome::LookupFailed;
  if (found != 1 || std::memcmp(key, record, 22) != 0) {
    found = FindKey(index, FIND_NEXT, key, &pointer, &tag);
    if (InvErrorCode != kInvOk) return ExplosionOutcome::LookupFailed;
  }
  if (found != 1 || std::memcmp(key, record, 22) != 0) return ExplosionOutcome::NotInIndex;
  return DeleteReportedItem(database, pointer, record);
}

// Key number n of a tree of the given key length: blanks, then n in base
// 256, most significant byte first (n below 256 for a one-byte key).
std::string NumberedKey(std::size_t keyLength, std::uint32_t n) {
  std::string key(keyLength, ' ');
  for (std::size_t i = keyLength; i-- > 0 && keyLength - i <= 4;) {
    key[i] = static_cast<char>(n & 0xFF);
    n >>= 8;
  }
  return key;
}

// A random tree: item keys are the even numbers, so odd ones fall between
// them; deleted entries come in runs of random length; then, keeping the
// leaf chain in ascending key order, some entries take the key of the entry
// before them (equal keys) and some leaves lose their last entries or all
// of them. Some separators get a random key, so that descents also end a
// leaf too early or too late, or in an emptied leaf.
struct RandomTree {
  std::uint16_t keyLength = 22;
  std::uint32_t items = 0;
  std::string index;
  std::string data;
};

// Any key of the tree's key length, most often one near the items.
std::string RandomQueryKey(Damager& random, const RandomTree& tree) {
  if (random.Below(20) == 0)
    return std::string(tree.keyLength, static_cast<char>(random.Below(2) ? 0xFF : 0x00));
  const std::uint32_t limit = tree.keyLength == 1 ? 255 : 2 * tree.items + 2;
  return NumberedKey(tree.keyLength, static_cast<std::uint32_t>(random.Below(limit + 1)));
}

RandomTree MakeRandomTree(Damager& random) {
  RandomTree tree;
  static const std::uint16_t lengths[] = {22, 22, 22, 22, 1, 2, 5, 32};
  tree.keyLength = lengths[random.Below(std::size(lengths))];
  const std::uint32_t most = tree.keyLength == 1 ? 120 : 260;
  tree.items = static_cast<std::uint32_t>(random.Below(most + 1));
  const std::size_t capacity = inv::NodeCapacity(tree.keyLength);
  inv::BuildOptions options{tree.keyLength, 1 + random.Below(std::min<std::size_t>(capacity, 10)),
                            2 + random.Below(std::min<std::size_t>(capacity, 10) - 1),
                            random.Below(2) == 1};
  if (tree.items > 60 && options.leafEntries == 1 && options.nodeEntries == 2)
    options.nodeEntries = 3;

  std::vector<inv::BuildItem> items;
  const std::size_t deletedShare = random.Below(5);  // in quarters: none to all
  bool deleted = false;
  for (std::uint32_t i = 0; i < tree.items; ++i) {
    if (random.Below(1 + random.Below(12)) == 0) deleted = random.Below(4) < deletedShare;
    items.push_back(
        inv::BuildItem{NumberedKey(tree.keyLength, 2 * i), "item " + std::to_string(i), deleted});
  }
  inv::BuiltDatabase built;
  std::string error;
  EXPECT_TRUE(inv::BuildDatabase(items, options, built, error)) << error;
  tree.index = built.index;
  tree.data = built.data;

  std::vector<inv::ListedEntry> entries;
  EXPECT_TRUE(inv::ListEntries(tree.index, entries, error)) << error;
  const std::size_t stride = inv::EntrySize(tree.keyLength);
  std::size_t inLeaf = 0;
  std::size_t equalRun = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    inLeaf = i > 0 && entries[i].leaf == entries[i - 1].leaf ? inLeaf + 1 : 0;
    if (equalRun == 0 && random.Below(8) == 0) equalRun = 1 + random.Below(4);
    if (i > 0 && equalRun > 0) {
      --equalRun;
      const std::size_t at =
          testing::BlockStart(entries[i].leaf) + inv::kNodeEntriesOffset + inLeaf * stride;
      tree.index.replace(at, tree.keyLength, entries[i - 1].key);
      entries[i].key = entries[i - 1].key;
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const bool lastOfLeaf = i + 1 == entries.size() || entries[i + 1].leaf != entries[i].leaf;
    if (lastOfLeaf && random.Below(10) == 0) {
      const std::size_t countAt = testing::BlockStart(entries[i].leaf) + inv::kNodeCountOffset;
      tree.index[countAt] =
          static_cast<char>(random.Below(static_cast<std::uint8_t>(tree.index[countAt]) + 1));
    }
  }
  // Separators: in half the trees each becomes its child's first key as it
  // now is (a descent then ends in the last leaf starting at or below the
  // key), then some become random keys.
  const bool firstKeys = random.Below(2) == 0;
  const auto node = [&](std::uint16_t block) {
    return reinterpret_cast<const std::uint8_t*>(tree.index.data()) + testing::BlockStart(block);
  };
  for (std::size_t at = testing::BlockStart(inv::kFirstFreeBlock);
       at + inv::kBlockSize <= tree.index.size(); at += 2 * 128) {
    if (tree.index[at + inv::kNodeKindOffset] != inv::kInternalNode) continue;
    const std::size_t count = static_cast<std::uint8_t>(tree.index[at + inv::kNodeCountOffset]);
    for (std::size_t e = 0; e < count; ++e) {
      const std::size_t entryAt = at + inv::kNodeEntriesOffset + e * stride;
      std::uint16_t child = testing::U16At(tree.index, entryAt + tree.keyLength + 1);
      while (!inv::NodeIsLeaf(node(child))) {
        child = inv::EntryPointer(node(child) + inv::kNodeEntriesOffset, tree.keyLength);
      }
      if (firstKeys && inv::NodeCount(node(child)) > 0) {
        tree.index.replace(entryAt, tree.keyLength, tree.index,
                           testing::BlockStart(child) + inv::kNodeEntriesOffset, tree.keyLength);
      }
      if (random.Below(6) == 0)
        tree.index.replace(entryAt, tree.keyLength, RandomQueryKey(random, tree));
    }
  }
  return tree;
}

class KeyOrderLookup : public ::testing::TestWithParam<FuzzShard> {};

TEST_P(KeyOrderLookup, ReportsWhatTheTwoStepLookupReports) {
  const FuzzShard& shard = GetParam();
  testing::TempRoot root;
  InvDirectory db(root);
  Damager random(shard.seed);
  for (int round = 0; round < shard.rounds; ++round) {
    const RandomTree tree = MakeRandomTree(random);
    db.SetIndex(tree.index);
    db.SetData(tree.data);
    IndexHandle* index = OpenIndexFile("INV-R.XXX");
    ASSERT_NE(index, nullptr);
    for (int k = 0; k < 40; ++k) {
      const std::string query = RandomQueryKey(random, tree);
      SCOPED_TRACE("round " + std::to_string(round) + ", key " + inv::PrintableKey(query));
      std::uint8_t key[256] = {};
      std::memcpy(key, query.data(), query.size());
      std::uint16_t pointer = 0;
      std::uint8_t tag = 0;
      std::uint16_t found = FindKey(index, FIND_AT_OR_BEFORE, key, &pointer, &tag);
      ASSERT_EQ(InvErrorCode, kInvOk);
      if (found != 1 || std::memcmp(key, query.data(), query.size()) != 0) {
        found = FindKey(index, FIND_NEXT, key, &pointer, &tag);
        ASSERT_EQ(InvErrorCode, kInvOk);
      }
      const bool twoStep = found == 1 && std::memcmp(key, query.data(), query.size()) == 0;
      const std::uint16_t twoStepBlock = index->currentBlock;
      const std::uint16_t twoStepIndex = index->currentIndex;

      std::uint16_t keyOrderPointer = 0;
      std::uint8_t keyOrderTag = 0;
      const std::uint16_t keyOrder =
          FindLiveKey(index, reinterpret_cast<const std::uint8_t*>(query.data()), &keyOrderPointer,
                      &keyOrderTag);
      ASSERT_EQ(InvErrorCode, kInvOk);
      ASSERT_EQ(keyOrder == 1, twoStep);
      if (twoStep) {
        EXPECT_EQ(keyOrderPointer, pointer);
        EXPECT_EQ(keyOrderTag, tag);
        EXPECT_EQ(index->currentBlock, twoStepBlock);
        EXPECT_EQ(index->currentIndex, twoStepIndex);
      }
    }
    ASSERT_EQ(CloseIndexFile(index), 1);
  }
}

// 600 rounds.
INSTANTIATE_TEST_SUITE_P(InvFuzz, KeyOrderLookup,
                         ::testing::Values(FuzzShard{"Seed1", 20261212, 150},
                                           FuzzShard{"Seed2", 20261213, 150},
                                           FuzzShard{"Seed3", 20261214, 150},
                                           FuzzShard{"Seed4", 20261215, 150}),
                         ShardName);

// A record outcome list, the close and both files after applying `records`
// to the database in the current directory with `apply`.
struct Applied {
  std::vector<ExplosionOutcome> outcomes;
  bool closed = false;
  std::string index;
  std::string data;
};

template <typename Apply>
Applied ApplyAll(const InvDirectory& db, const std::vector<std::string>& records, Apply apply) {
  Applied applied;
  {
    InvDatabase database("INV-R", "INV-R.XXX");
    for (std::string record : records) {
      applied.outcomes.push_back(apply(database, reinterpret_cast<std::uint8_t*>(record.data())));
    }
    applied.closed = database.Close().ok;
  }
  applied.index = db.Index();
  applied.data = db.Data();
  return applied;
}

class UpdateByKeyOrder : public ::testing::TestWithParam<FuzzShard> {};

TEST_P(UpdateByKeyOrder, LeavesTheBytesAndOutcomesOfTheTwoStepLookup) {
  const FuzzShard& shard = GetParam();
  testing::TempRoot root;
  InvDirectory db(root);
  Damager random(shard.seed);
  int deletions = 0;
  for (int round = 0; round < shard.rounds; ++round) {
    RandomTree tree = MakeRandomTree(random);
    while (tree.keyLength != 22) tree = MakeRandomTree(random);
    // A file naming keys at random, many of them twice or more, some
    // already deleted before it and some deleted by its own earlier records.
    std::vector<std::string> records;
    const std::size_t count = 1 + random.Below(60);
    for (std::size_t r = 0; r < count; ++r) {
      records.push_back(r > 0 && random.Below(4) == 0
                            ? records[random.Below(r)]
                            : testing::ExpRecord(RandomQueryKey(random, tree)));
    }
    SCOPED_TRACE("round " + std::to_string(round));
    db.SetIndex(tree.index);
    db.SetData(tree.data);
    const Applied twoStep = ApplyAll(db, records, ApplyRecordByTwoStepLookup);
    db.SetIndex(tree.index);
    db.SetData(tree.data);
    const Applied keyOrder = ApplyAll(db, records, ApplyExplosionRecord);

    ASSERT_EQ(keyOrder.outcomes, twoStep.outcomes);
    EXPECT_TRUE(keyOrder.closed);
    EXPECT_EQ(keyOrder.closed, twoStep.closed);
    ASSERT_EQ(testing::DifferingBytes(keyOrder.index, twoStep.index), std::vector<std::size_t>{});
    ASSERT_EQ(testing::DifferingBytes(keyOrder.data, twoStep.data), std::vector<std::size_t>{});
    deletions += static_cast<int>(
        std::count(twoStep.outcomes.begin(), twoStep.outcomes.end(), ExplosionOutcome::Deleted));
  }
  EXPECT_GT(deletions, shard.rounds);  // the rounds do delete, not only miss
}

// 500 rounds.
INSTANTIATE_TEST_SUITE_P(InvFuzz, UpdateByKeyOrder,
                         ::testing::Values(FuzzShard{"Seed1", 1212, 100},
                                           FuzzShard{"Seed2", 1213, 100},
                                           FuzzShard{"Seed3", 1214, 100},
                                           FuzzShard{"Seed4", 1215, 100},
                                           FuzzShard{"Seed5", 1216, 100}),
                         ShardName);

}  // namespace
}  // namespace vexilo
