// The planner: what applying a file would change, found by reading only. The
// host is a scripted one that keeps records, so that every frame the plan
// sends is seen (no write may be among them); files and INV-R are small real
// ones on a temporary root, compared byte for byte before and after.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "hostlink/host_records.h"
#include "hostlink/linked_run.h"
#include "intake/csv_layouts.h"
#include "plan/planner.h"
#include "plan/shown_values.h"
#include "platform/byte_order.h"
#include "support/invdb_fixture.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::CommandFrames;
using testing::InvDirectory;
using testing::InvItems;
using testing::InvKey;
using testing::LinkedRun;
using testing::ScriptedHost;
using testing::TempRoot;

// Seven column names, while each line below carries more fields than that.
const std::string kFdnHeader = "PLU,ShortDescr,Long Description,Price 1,Price 2,Tax,Class\n";
const std::string kGivHeader = "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref,Class\n";

// An FDN line: code, short and long description, the two prices, then
// commas up to the 32 fields a PLU row holds.
std::string PluLine(const std::string& code, const std::string& price1,
                    const std::string& price2 = "1.00") {
  // Seven fields and 6 commas, then 25 more commas: 31 commas, so 32 fields.
  return code + ",ITEM " + code + ",Item " + code + " long," + price1 + "," + price2 + ",1,2" +
         std::string(25, ',') + "\n";
}

// The host's record of a row: what the PLU merge would leave of `line` on
// a host that had none.
std::string HostPluRecord(const std::string& code, const std::string& price1,
                          const std::string& price2 = "1.00") {
  // Starts from the blank record for the code's key and fills only the first seven columns. The
  // other columns stay empty views, as they would for a line of PluLine.
  HostRecordBuffer record = BlankPluRecord(PluKey(code));
  std::array<std::string_view, kPluColumnCount> columns{};
  const std::string shortText = "ITEM " + code;
  const std::string longText = "Item " + code + " long";
  columns[0] = code;
  columns[1] = shortText;
  columns[2] = longText;
  columns[3] = price1;
  columns[4] = price2;
  columns[5] = "1";
  columns[6] = "2";
  MergePluRow(record.data(), columns);
  // Copied into a string, so the record can sit in the scripted host's map and be compared byte
  // for byte.
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

// The first kHostKeySize bytes of a record, which the tests use as the store's map key.
std::string Key(const std::string& record) { return record.substr(0, kHostKeySize); }

// A GIV line with SKU, short description, long description, price 1.
std::string GivLine(const std::string& sku, const std::string& shortText,
                    const std::string& price) {
  // Seven fields, then 32 more commas, so each line has 40 fields.
  return sku + "," + shortText + ",Long " + shortText + "," + price + ",1,345,2" +
         std::string(32, ',') + "\n";
}

// The record of a line as the merge builds it from the file (without its
// line feed).
std::string GivRecordOf(const std::string& line) {
  // The last character, the line feed, is cut off before the record is built.
  const HostRecordBuffer record = BuildGivRecord(line.substr(0, line.size() - 1));
  return std::string(reinterpret_cast<const char*>(record.data()), record.size());
}

// store is the host's record set: the scripted host answers from it, and after a plan it must
// equal what it was before. planner is declared after lr, so lr.run already exists when the
// planner is built. changes takes every change the planner reports, in order.
class Plans : public ::testing::Test {
 protected:
  void SetUp() override { root.MakeStoreTree(); }

  // Plans the Inbound file `name` as a file of `kind`, keeping the changes.
  FilePlan Plan(MaintenanceKind kind, const std::string& name) {
    // Nothing checks that the file exists: a missing file must surface as the plan's error.
    LoadedFile file;
    file.marker = SourceMarker::Inbound;
    file.name = name;
    file.path = lr.run.paths.inboundDir + name;
    return planner.PlanFile(kind, file, [this](const PlanChange& c) { changes.push_back(c); });
  }

  std::vector<PlanChange> ChangesOf(const std::string& key) const {
    std::vector<PlanChange> out;
    for (const PlanChange& c : changes) {
      if (c.key == key) out.push_back(c);
    }
    return out;
  }

  TempRoot root;
  LinkedRun lr;
  std::map<std::string, std::string> store;
  ScriptedHost host{ScriptedHost::RecordKeeper(store)};
  Planner planner{lr.run};
  std::vector<PlanChange> changes;
};

// Wraps a literal as the optional that PlanChange.before and .after hold, so the two can be
// compared directly.
std::optional<std::string> Text(const char* text) { return std::string(text); }

TEST_F(Plans, FdnGivesChangedFieldsNewRecordsAndLeavesTheHostUntouched) {
  const std::string nine = HostPluRecord("9", "2.50");
  const std::string same = HostPluRecord("42", "0.99");
  store[Key(nine)] = nine;
  store[Key(same)] = same;
  const std::map<std::string, std::string> before = store;
  root.Write("C/Store/Inbound/FDN_Maintenance.001",
             kFdnHeader + PluLine("9", "1.99") + PluLine("42", "0.99") + PluLine("77", "3.10") +
                 PluLine("0123", "1.00"));
  lr.Connect(host);

  // Four data lines. 9 differs in Price 1 only, 42 matches its host record, and 77 has no host
  // record.
  const FilePlan plan = Plan(MaintenanceKind::FDN, "FDN_Maintenance.001");

  EXPECT_EQ(plan.error, "");
  // The row of code 0123 is one the merge passes over.
  EXPECT_EQ(plan.records, 3);
  EXPECT_EQ(plan.changed, 1);
  EXPECT_EQ(plan.added, 1);
  EXPECT_EQ(plan.unchanged, 1);
  const std::vector<PlanChange> nineChanges = ChangesOf("9");
  ASSERT_EQ(nineChanges.size(), 1u);
  EXPECT_EQ(nineChanges[0].field, "Price 1");
  EXPECT_EQ(nineChanges[0].before, Text("2.50"));
  EXPECT_EQ(nineChanges[0].after, Text("1.99"));
  EXPECT_TRUE(ChangesOf("42").empty());
  // A new record: each field it would hold, with nothing before.
  bool newPrice = false;
  for (const PlanChange& c : ChangesOf("77")) {
    EXPECT_FALSE(c.before.has_value()) << c.field;
    if (c.field == "Price 1") newPrice = c.after == Text("3.10");
  }
  EXPECT_TRUE(newPrice);
  // One read per record, and not one write.
  EXPECT_EQ(CommandFrames(host, kCommandRead).size(), 3u);
  EXPECT_TRUE(CommandFrames(host, kCommandWrite).empty());
  EXPECT_EQ(store, before);
}

// The second row of 9 is compared with 1.99 from the first row, not with the host's 2.50. 8 is
// added by its first row and then changed by its second, so three changes, one addition, and only
// two reads: one per distinct code.
TEST_F(Plans, ALaterRowOfTheSameCodeIsPlannedAgainstTheEarlierOne) {
  const std::string nine = HostPluRecord("9", "2.50");
  store[Key(nine)] = nine;
  root.Write("C/Store/Inbound/FDN_Maintenance.001",
             kFdnHeader + PluLine("9", "1.99") + PluLine("9", "1.49") + PluLine("8", "1.00") +
                 PluLine("8", "1.20"));
  lr.Connect(host);

  const FilePlan plan = Plan(MaintenanceKind::FDN, "FDN_Maintenance.001");

  EXPECT_EQ(plan.changed, 3);
  EXPECT_EQ(plan.added, 1);
  const std::vector<PlanChange> nine9 = ChangesOf("9");
  ASSERT_EQ(nine9.size(), 2u);
  EXPECT_EQ(nine9[1].before, Text("1.99"));
  EXPECT_EQ(nine9[1].after, Text("1.49"));
  // The record of 8 that the first row would create is the second row's.
  const std::vector<PlanChange> eight = ChangesOf("8");
  ASSERT_FALSE(eight.empty());
  EXPECT_EQ(eight.back().before, Text("1.00"));
  EXPECT_EQ(eight.back().after, Text("1.20"));
  EXPECT_EQ(CommandFrames(host, kCommandRead).size(), 2u);
}

// lr.Connect is never called, so the plan fails with the link's error and reports no changes.
TEST_F(Plans, AHostThatCannotBeReachedIsTheFilesError) {
  root.Write("C/Store/Inbound/FDN_Maintenance.001", kFdnHeader + PluLine("9", "1.99"));
  // No link.
  const FilePlan plan = Plan(MaintenanceKind::FDN, "FDN_Maintenance.001");
  EXPECT_NE(plan.error.find("the host link is absent"), std::string::npos) << plan.error;
  EXPECT_TRUE(changes.empty());
}

TEST_F(Plans, AFileThatCannotBeReadIsTheFilesError) {
  // Every kind, given a file that does not exist, reports exactly "not found".
  for (const MaintenanceKind kind :
       {MaintenanceKind::FDN, MaintenanceKind::GIV, MaintenanceKind::PRS, MaintenanceKind::FDS,
        MaintenanceKind::EXP, MaintenanceKind::PLM}) {
    const FilePlan plan = Plan(kind, "GONE.001");
    EXPECT_EQ(plan.error, "not found") << Info(kind).name;
  }
}

// Apples differs in Price 1 and bananas is new. Pears matches the file in every field, but its
// host record has a stray byte that the merge would overwrite, so it still counts as changed: the
// change is named by the byte's offset and shows both values escaped.
TEST_F(Plans, GivComparesTheWholeRecordTheMergeWouldWrite) {
  const std::string apples = GivRecordOf(GivLine("4012", "APPLES", "1.99"));
  const std::string pears = GivRecordOf(GivLine("4013", "PEARS", "2.49"));
  std::string pearsOdd = pears;
  pearsOdd[160] = 7;  // a byte no field of the file fills, which the merge would clear
  store[Key(apples)] = apples;
  store[Key(pearsOdd)] = pearsOdd;
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             kGivHeader + GivLine("4011", "BANANAS", "0.69") + GivLine("4012", "APPLES", "1.79") +
                 GivLine("4013", "PEARS", "2.49"));
  lr.Connect(host);

  const FilePlan plan = Plan(MaintenanceKind::GIV, "GIV_Maintenance.001");

  EXPECT_EQ(plan.error, "");
  EXPECT_EQ(plan.records, 3);
  EXPECT_EQ(plan.added, 1);
  EXPECT_EQ(plan.changed, 2);
  const std::vector<PlanChange> apple = ChangesOf("4012");
  ASSERT_EQ(apple.size(), 1u);
  EXPECT_EQ(apple[0].field, "Price 1");
  EXPECT_EQ(apple[0].before, Text("1.99"));
  EXPECT_EQ(apple[0].after, Text("1.79"));
  const std::vector<PlanChange> pear = ChangesOf("4013");
  ASSERT_EQ(pear.size(), 1u);
  EXPECT_EQ(pear[0].field, "byte 160");
  EXPECT_EQ(pear[0].before, Text("\\x07"));
  EXPECT_EQ(pear[0].after, Text("\\x00"));
  EXPECT_TRUE(CommandFrames(host, kCommandWrite).empty());
}

TEST_F(Plans, PresetsAreNewChangedByByteRangesOrUnchanged) {
  const auto preset = [](const std::string& text) {
    std::string r = text;
    r.resize(kHostRecordSize, ' ');
    return r;
  };
  // Each preset record is kHostRecordSize bytes padded with spaces. The host copies carry two
  // extra NUL bytes, and these do not make "same" count as changed.
  const std::string same = preset("14PRESET KEY 1 COLA");
  std::string changed = preset("23PRESET GROUP DRINKS");
  store[Key(same)] = same + std::string(2, '\0');
  std::string hostChanged = changed;
  // Three bytes from offset 30, so the change is reported as "bytes 30-32".
  hostChanged.replace(30, 3, "XYZ");
  store[Key(changed)] = hostChanged + std::string(2, '\0');
  root.Write("C/Store/Inbound/PRS_BIN.001",
             same + changed + preset("15NOT SENT") + preset("14PRESET KEY 2 WATER") + "short tail");
  lr.Connect(host);

  // Four full records and a short tail. The "15" record and the tail are not counted, which leaves
  // three: one unchanged, one changed, and one new, whose change says "new" after.
  const FilePlan plan = Plan(MaintenanceKind::PRS, "PRS_BIN.001");

  EXPECT_EQ(plan.records, 3);
  EXPECT_EQ(plan.unchanged, 1);
  EXPECT_EQ(plan.changed, 1);
  EXPECT_EQ(plan.added, 1);
  const std::vector<PlanChange> group = ChangesOf("23PRESET GROUP DRINKS");
  ASSERT_EQ(group.size(), 1u);
  EXPECT_EQ(group[0].field, "bytes 30-32");
  EXPECT_EQ(group[0].before, Text("XYZ"));
  EXPECT_EQ(group[0].after, Text("   "));
  const std::vector<PlanChange> water = ChangesOf("14PRESET KEY 2 WATER");
  ASSERT_EQ(water.size(), 1u);
  EXPECT_EQ(water[0].after, Text("new"));
  EXPECT_TRUE(CommandFrames(host, kCommandWrite).empty());
}

// A real 30-item INV-R, and three explosion records plus a trailing fragment. The second record
// for item 7 is planned against the deletion the first would make, and the key that was never
// there counts as unchanged too.
TEST_F(Plans, ExplosionNamesTheItemsItWouldDeleteAndTheKeysNotThere) {
  InvDirectory db(root);
  db.Build(InvItems(30));
  const std::string index = db.Index();
  const std::string data = db.Data();
  root.Write("C/Store/Inbound/EXP_BIN.001", testing::ExpRecord(InvKey(7)) +
                                                testing::ExpRecord(InvKey(7)) +
                                                testing::ExpRecord("NOT-THERE") + "tail");

  const FilePlan plan = Plan(MaintenanceKind::EXP, "EXP_BIN.001");

  EXPECT_EQ(plan.error, "");
  EXPECT_EQ(plan.records, 3);
  EXPECT_EQ(plan.changed, 1);
  EXPECT_EQ(plan.unchanged, 2);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].key, "ITEM00007");
  EXPECT_EQ(changes[0].field, "item");
  EXPECT_EQ(changes[0].before, Text("item 7"));
  EXPECT_FALSE(changes[0].after.has_value());
  // The second record of the same key finds it deleted by the first.
  EXPECT_FALSE(changes[1].before.has_value());
  EXPECT_EQ(changes[2].key, "NOT-THERE");
  EXPECT_FALSE(changes[2].before.has_value());
  // Not a byte of INV-R changes, the open marks included.
  EXPECT_EQ(db.Index(), index);
  EXPECT_EQ(db.Data(), data);
  EXPECT_EQ(db.OpenDescriptors(), 0);
}

// With no database present, the plan fails, and it does not create one.
TEST_F(Plans, ExplosionWithoutInvRIsTheFilesError) {
  InvDirectory db(root);  // the current directory holds no database
  root.Write("C/Store/Inbound/EXP_BIN.001", testing::ExpRecord(InvKey(1)));
  const FilePlan plan = Plan(MaintenanceKind::EXP, "EXP_BIN.001");
  EXPECT_NE(plan.error.find("INV-R cannot be opened"), std::string::npos) << plan.error;
  EXPECT_FALSE(root.Exists("db/INV-R"));
}

// Keyed by the POS path in the host's form. The before and after texts start with the sizes: 8
// bytes for "old tool" and 12 for "the new tool". Neither file under POS is written.
TEST_F(Plans, AnExecutableReplacesThePosFileOrIsNew) {
  root.Write("C/POS/TOOL.EXE", "old tool");
  root.Write("C/Store/Inbound/TOOL.EXE", "the new tool");
  root.Write("C/Store/Inbound/OTHER.EXE", "x");

  const FilePlan replaced = Plan(MaintenanceKind::EXE, "TOOL.EXE");
  const FilePlan added = Plan(MaintenanceKind::EXE, "OTHER.EXE");

  EXPECT_EQ(replaced.changed, 1);
  EXPECT_EQ(added.added, 1);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].key, "C:\\POS\\TOOL.EXE");
  EXPECT_EQ(changes[0].before->substr(0, 9), "8 bytes, ");
  EXPECT_EQ(changes[0].after->substr(0, 10), "12 bytes, ");
  EXPECT_FALSE(changes[1].before.has_value());
  EXPECT_EQ(root.Read("C/POS/TOOL.EXE"), "old tool");
  EXPECT_FALSE(root.Exists("C/POS/OTHER.EXE"));
}

TEST_F(Plans, ScalesLinesThatWouldDifferAndTheFileStaysAsItIs) {
  // Used as the field separator inside the scale file's lines, which end in "\r\r\n".
  const std::string sep = "\xFD";
  const std::string firstLine = "SPIA" + sep + "DNO12" + sep + "PNO345" + sep + "UPC000000004011" +
                                sep + "DN1Long BANANAS" + sep + "DN2" + sep + "UPR00069" + sep +
                                "UMELB" + sep + "WTA" + sep + "\r\r\n";
  const std::string old = firstLine + "SPIA" + sep + "OLD LINE\r\r\n";
  root.Write("C/POS/hostchng.dat", old);
  // Dept (column 8) and price; the first line's record is the file's first.
  const auto line = [](const std::string& sku, const std::string& price) {
    return sku + ",SHORT,Long BANANAS," + price + ",1,345,2,0,12" + std::string(30, ',') + "\n";
  };
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             kGivHeader + line("4011", "0.690") + line("4012", "1.990") + line("4013", "2.000"));

  // Three lines. The first matches the file's first line, the second differs from its second line,
  // and the third has no line to match. Changes are keyed by line number, the old line is shown
  // escaped, and the scale file is left unchanged.
  const FilePlan plan = Plan(MaintenanceKind::PLM, "GIV_Maintenance.001");

  EXPECT_EQ(plan.error, "");
  EXPECT_EQ(plan.records, 3);
  EXPECT_EQ(plan.unchanged, 1);
  EXPECT_EQ(plan.changed, 1);
  EXPECT_EQ(plan.added, 1);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].key, "2");
  EXPECT_EQ(changes[0].before, Text("SPIA\\xFDOLD LINE"));
  EXPECT_EQ(changes[1].key, "3");
  EXPECT_FALSE(changes[1].before.has_value());
  EXPECT_EQ(root.Read("C/POS/hostchng.dat"), old);
}

// The header is not counted, so two data lines. The single change reports the count as its after
// value, and nothing is copied to POS.
TEST_F(Plans, StockHandOffCountsTheDataLines) {
  root.Write("C/Store/Inbound/FDS_Maintenance.001",
             "Item #,Description,Location,PurcUnits,InvUnits\n"
             "BUN-4IN,Burger buns 4 in,Dry store,CASE,EACH\n"
             "PATTY-4OZ,Beef patty 4 oz,Freezer 1,CASE,EACH\n");
  const FilePlan plan = Plan(MaintenanceKind::FDS, "FDS_Maintenance.001");
  EXPECT_EQ(plan.records, 2);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].after, Text("2"));
  EXPECT_FALSE(root.Exists("C/POS/FDS_Maintenance.csv"));
}

}  // namespace
}  // namespace vexilo

namespace vexilo {
namespace {

// The sign stays even below one unit (-5 gives "-0.05"), and large values are not grouped.
TEST(ShownValues, PricesInHundredthsWithTwoDecimals) {
  const std::pair<std::int64_t, const char*> cases[] = {{199, "1.99"},   {5, "0.05"},
                                                        {0, "0.00"},     {-5, "-0.05"},
                                                        {-124, "-1.24"}, {123456787, "1234567.87"}};
  for (const auto& [hundredths, shown] : cases) EXPECT_EQ(ShownMoney(hundredths), shown);
}

// The arrays differ at 0, at 2 and 3, and at 5: three ranges, each named "byte N" or "bytes N-M".
// ShownText escapes the quote and the 0xFD byte as \xNN and leaves the backslash as it is.
TEST(ShownValues, DifferingBytesAsRangesAndTextAsPrintableBytes) {
  const std::uint8_t a[] = {1, 2, 3, 4, 5, 6};
  const std::uint8_t b[] = {9, 2, 8, 8, 5, 7};
  const std::vector<ByteRange> ranges = DifferingRanges(a, b, sizeof a);
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ByteRangeField(ranges[0].from, ranges[0].to), "byte 0");
  EXPECT_EQ(ByteRangeField(ranges[1].from, ranges[1].to), "bytes 2-3");
  EXPECT_EQ(ByteRangeField(ranges[2].from, ranges[2].to), "byte 5");
  EXPECT_EQ(ShownText("C:\\POS \"x\"\xFD"), "C:\\POS \\x22x\\x22\\xFD");
}

}  // namespace
}  // namespace vexilo
