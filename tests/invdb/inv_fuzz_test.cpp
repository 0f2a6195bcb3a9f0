// Damaged databases never crash, overrun or hang the update: thousands of
// index and data files, random or a sound database with random damage, go
// through the recipe-explosion records, every search mode, the check and the
// listing. A database the check calls sound stays sound after the update.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/store_paths.h"
#include "inv_check.h"
#include "invdb/inv_file.h"
#include "invdb/inv_index.h"
#include "invdb/recipe_explosion.h"
#include "support/invdb_fixture.h"
#include "support/temp_root.h"
#include "app/recording_view.h"

namespace vexilo {
namespace {

using testing::InvDirectory;
using testing::InvItems;
using testing::InvKey;

class Damager {
 public:
  explicit Damager(std::uint32_t seed) : random_(seed) {}

  std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::uint16_t Block() {
    static const std::uint16_t interesting[] = {0, 1, 2, 3, 4, 5, 7, 9, 11, 13, 41, 43, 81, 83, 65535};
    return Below(4) == 0 ? static_cast<std::uint16_t>(Below(65536)) : interesting[Below(std::size(interesting))];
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
          if (node + 6 <= index.size()) index[node + 5] = static_cast<char>(Below(2) ? Below(256) : Below(12));
          break;
        case 3:  // node kind
          if (node < index.size()) index[node] = static_cast<char>(Below(2));
          break;
        case 4:  // a child or item pointer
          if (node + 256 <= index.size()) testing::PutU16At(index, node + 6 + 25 * Below(10) + 23, Block());
          break;
        case 5:  // a tag
          if (node + 256 <= index.size()) index[node + 6 + 25 * Below(10) + 22] = static_cast<char>(255);
          break;
        case 6:  // root or key length
          testing::PutU16At(index, 2 * Below(2), Below(2) ? Block() : static_cast<std::uint16_t>(Below(40)));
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

TEST(InvFuzz, DamagedFilesNeverCrashTheUpdate) {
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
  run.state.marker = SourceMarker::Inbound;
  run.state.applyFileName = "EXP_BIN.001";

  Damager damager(20240611);
  int soundAfterDamage = 0;
  for (int round = 0; round < 2000; ++round) {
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
      for (int k = 0; k < 6; ++k) content += testing::ExpRecord(InvKey(static_cast<int>(damager.Below(64))));
      root.Write("C/Store/Inbound/EXP_BIN.001", content);
      ApplyRecipeExplosion(run);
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
        for (const std::uint16_t mode : std::initializer_list<std::uint16_t>{1, 2, 3, 3, 4, 4, 2, 4}) {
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

}  // namespace
}  // namespace vexilo
