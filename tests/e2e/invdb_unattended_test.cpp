// Unattended EXP runs of vexilo-import against databases made by invdb: every
// changed and unchanged byte of INV-R, the open marks, the EXPmnt family,
// what stays in Inbound, and what invdb check says afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inv_check.h"
#include "support/invdb_fixture.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BlockStart;
using testing::DifferingBytes;
using testing::ExpRecord;
using testing::InvKey;
using testing::ItemBlock;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

// Fixture for each test: a fresh TempRoot with the store tree, an empty db directory and
// items.txt, so every test starts with nothing in Inbound or EXPmnt.
class UnattendedExplosion : public ::testing::Test {
 protected:
  // Writes one "key,item i" line for each of the 40 items, so InvKey(0) to InvKey(39) are the only
  // keys that Create can put in the index.
  void SetUp() override {
    root.MakeStoreTree();
    root.MakeDirs("db");
    std::string items;
    for (int i = 0; i < 40; ++i) items += InvKey(i) + ",item " + std::to_string(i) + "\n";
    root.Write("items.txt", items);
  }
  // Arguments are passed to the shell as they are, so callers quote paths inside them themselves,
  // as Create does.
  ProgramResult Invdb(const std::string& arguments) const {
    return RunCommand("'" + testing::BinPath("invdb") + "' " + arguments + " -C '" + root.At("db") +
                      "'");
  }
  // A failing ASSERT_EQ here returns only from Create; the calling test goes on and fails later on
  // the missing files.
  void Create(const std::string& options) const {
    const ProgramResult created = Invdb("create " + options + " '" + root.At("items.txt") + "'");
    ASSERT_EQ(created.exitStatus, 0) << created.err;
  }
  // The database lies in the working directory of the run.
  ProgramResult Import() const {
    return RunCommand("cd '" + root.At("db") + "' && '" + testing::BinPath("vexilo-import") +
                      "' STORE7 EXP");
  }
  // Concatenates one ExpRecord per key in the given order; any string is taken, including keys
  // that are not in the index.
  static std::string Records(const std::vector<std::string>& keys) {
    std::string content;
    for (const std::string& key : keys) content += ExpRecord(key);
    return content;
  }
  // Drops entries tagged 255, which the first test shows is how an applied entry is marked.
  // EXPECT_TRUE is used because a gtest ASSERT cannot return a value; on failure the partial list
  // is still returned and compared.
  std::vector<std::string> LiveKeys() const {
    std::vector<inv::ListedEntry> entries;
    std::string error;
    EXPECT_TRUE(inv::ListEntries(root.Read("db/INV-R.XXX"), entries, error)) << error;
    std::vector<std::string> keys;
    for (const inv::ListedEntry& entry : entries) {
      if (entry.tag != 255) keys.push_back(entry.key);
    }
    return keys;
  }

  TempRoot root;
};

TEST_F(UnattendedExplosion, AppliesEveryWaitingFileAndLeavesASoundDatabase) {
  Create("--leaf-entries 3 --node-entries 2 --raise-separators");
  const std::string index = root.Read("db/INV-R.XXX");
  const std::string data = root.Read("db/INV-R");
  // Item 3 is the first key under a raised separator: found by stepping forward.
  const std::string first =
      Records({InvKey(3), InvKey(17), "NOT IN THE INDEX"}) + std::string(100, 'x');
  const std::string second = Records({InvKey(17), InvKey(39), InvKey(0)});
  root.Write("C/Store/Inbound/EXP_BIN.001", first);
  root.Write("C/Store/Inbound/EXP_BIN.002", second);

  const ProgramResult result = Import();
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("EXP_BIN.001"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("EXP_BIN.002"), std::string::npos) << result.out;

  // Exactly one byte changes per applied item, the first of its block. Item 17 is in both files
  // yet gives one position, not two.
  EXPECT_EQ(DifferingBytes(data, root.Read("db/INV-R")),
            (std::vector<std::size_t>{BlockStart(ItemBlock(0)), BlockStart(ItemBlock(3)),
                                      BlockStart(ItemBlock(17)), BlockStart(ItemBlock(39))}));
  for (const int item : {0, 3, 17, 39})
    EXPECT_EQ(root.Read("db/INV-R")[BlockStart(ItemBlock(item))], '\0');
  // In the index only the four entries changed: tag 255, pointer 0 (the
  // pointers are below 256, so their high bytes were 0 already).
  const std::string after = root.Read("db/INV-R.XXX");
  std::vector<inv::ListedEntry> entries;
  std::string error;
  ASSERT_TRUE(inv::ListEntries(index, entries, error)) << error;
  std::vector<std::size_t> changed;
  // Gives each entry its index within its leaf, starting again at 0 when the leaf differs from the
  // previous entry. With --leaf-entries 3 this gives 0, 1, 2. It assumes ListEntries returns the
  // entries of one leaf one after another.
  for (std::size_t i = 0, position = 0; i < entries.size(); ++i) {
    position = i > 0 && entries[i].leaf == entries[i - 1].leaf ? position + 1 : 0;
    const std::string& key = entries[i].key;
    if (key != InvKey(0) && key != InvKey(3) && key != InvKey(17) && key != InvKey(39)) continue;
    // Skips 6 bytes of the leaf, then 25 per earlier entry, then 22 into the entry. For example,
    // position 2 gives BlockStart + 6 + 50 + 22 = BlockStart + 78. The pointer's two bytes follow
    // the tag.
    const std::size_t tag = BlockStart(entries[i].leaf) + 6 + 25 * position + 22;
    changed.insert(changed.end(), {tag, tag + 1});
    EXPECT_EQ(static_cast<unsigned char>(after[tag]), 255);
    EXPECT_EQ(testing::U16At(after, tag + 1), 0);
  }
  EXPECT_EQ(DifferingBytes(index, after), changed);
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    if (i != 0 && i != 3 && i != 17 && i != 39) expected.push_back(InvKey(i));
  }
  EXPECT_EQ(LiveKeys(), expected);
  // The 16-bit value at offset 8 of both files must read 0 after the run. The failing-index test
  // checks the same thing.
  EXPECT_EQ(testing::U16At(after, 8), 0);
  EXPECT_EQ(testing::U16At(root.Read("db/INV-R"), 8), 0);

  const ProgramResult checked = Invdb("check");
  EXPECT_EQ(checked.exitStatus, 0) << checked.out;

  // Applied from the last row up: .001 first, then .002.
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.000"), second);
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.001"), first);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/EXP_BIN.001"));
  EXPECT_FALSE(root.Exists("C/Store/Inbound/EXP_BIN.002"));
}

// Two runs started together on one store: each file is applied by one of
// them only, the database stays sound and the family holds each file once.
TEST_F(UnattendedExplosion, TwoRunsAtOnceApplyEachFileOnce) {
  Create("--leaf-entries 3 --node-entries 2");
  const std::string first = Records({InvKey(3), InvKey(17)});
  const std::string second = Records({InvKey(17), InvKey(39)});
  root.Write("C/Store/Inbound/EXP_BIN.001", first);
  root.Write("C/Store/Inbound/EXP_BIN.002", second);
  const std::string run = "'" + testing::BinPath("vexilo-import") + "' STORE7 EXP";
  // The first run goes to the background. s keeps the second run's status, and wait $! gives the
  // first's, so "status 0 0" means both exited 0.
  const ProgramResult both = RunCommand("cd '" + root.At("db") + "' && (" + run + " & " + run +
                                        "; s=$?; wait $!; echo \"status $s $?\")");
  EXPECT_NE(both.out.find("status 0 0"), std::string::npos) << both.out << both.err;
  // Each file's summary line appears exactly once across both runs' output.
  for (const char* summary : {"EXP EXP_BIN.001", "EXP EXP_BIN.002"}) {
    std::size_t lines = 0;
    for (std::size_t at = both.out.find(summary); at != std::string::npos;
         at = both.out.find(summary, at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << summary << "\n" << both.out;
  }
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.000"), second);
  EXPECT_EQ(root.Read("C/Store/EXPmnt/EXP_BIN.001"), first);
  // Two files make only .000 and .001, so a third member would mean one file was moved twice.
  EXPECT_FALSE(root.Exists("C/Store/EXPmnt/EXP_BIN.002"));
  // 37 is 40 minus the three distinct keys 3, 17 and 39.
  EXPECT_EQ(LiveKeys().size(), 37u);
  EXPECT_EQ(Invdb("check").exitStatus, 0);
}

TEST_F(UnattendedExplosion, ADamagedIndexKeepsTheFileAndEndsWithStatusOne) {
  Create("--leaf-entries 3 --node-entries 2");
  std::string index = root.Read("db/INV-R.XXX");
  // Item 30 lies in leaf 10 (30 / 3 with three entries per leaf). The check output below shows
  // that offset 5 is read as the leaf's entry count.
  index[BlockStart(5 + 2 * 10) + 5] = static_cast<char>(200);  // the leaf of items 30 to 32
  root.Write("db/INV-R.XXX", index);
  const std::string content = Records({InvKey(2), InvKey(31)});
  root.Write("C/Store/Inbound/EXP_BIN.001", content);

  const ProgramResult result = Import();
  EXPECT_EQ(result.exitStatus, 1);
  // The record for item 2 is applied (see the zeroed byte below) but the one for item 31 is not.
  // The whole file then stays in Inbound, unchanged, with no EXPmnt copy.
  EXPECT_NE(result.err.find("1 of 2 records of EXP_BIN.001"), std::string::npos) << result.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/EXP_BIN.001"), content);
  EXPECT_FALSE(root.Exists("C/Store/EXPmnt/EXP_BIN.000"));
  EXPECT_EQ(root.Read("db/INV-R")[BlockStart(ItemBlock(2))], '\0');
  EXPECT_EQ(testing::U16At(root.Read("db/INV-R.XXX"), 8), 0);
  EXPECT_EQ(testing::U16At(root.Read("db/INV-R"), 8), 0);
  const ProgramResult checked = Invdb("check --quiet");
  EXPECT_EQ(checked.exitStatus, 1);
  EXPECT_NE(checked.out.find("holds 200 entries"), std::string::npos) << checked.out;
}

// Create is never called, so db exists but is empty.
TEST_F(UnattendedExplosion, WithoutADatabaseNothingIsTouched) {
  const std::string content = Records({InvKey(2)});
  root.Write("C/Store/Inbound/EXP_BIN.001", content);
  const ProgramResult result = Import();
  EXPECT_EQ(result.exitStatus, 1);
  // Each message names the file it could not open and the system's reason.
  for (const char* name : {"INV-R", "INV-R.XXX"}) {
    // Both database files must be reported, each with its full path under db.
    EXPECT_NE(result.err.find("Can not OPEN INV-R \nInventory Database\n" + root.At("db") + "/" +
                              name + ": No such file or directory\n"),
              std::string::npos)
        << result.err;
  }
  EXPECT_EQ(root.Read("C/Store/Inbound/EXP_BIN.001"), content);
  EXPECT_FALSE(root.Exists("C/Store/EXPmnt/EXP_BIN.000"));
  // A failed open must not create the data file.
  EXPECT_FALSE(root.Exists("db/INV-R"));
}

}  // namespace
}  // namespace vexilo
