// Replay of damaged record journals: which records survive, what is reported
// (where, how much, skipped or dropped), what is cut off, and that appends
// after a repair follow the good entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "record_journal.h"
#include "support/hostlink_pos_host.h"
#include "support/pos_host_client.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::FilledRecord;
using testing::PluKey;
using testing::RunCommand;
using testing::TempRoot;

// A stored record: 256 bytes under the PLU key of `code`, and the trailer.
std::string Stored(const std::string& code, char fill) {
  return FilledRecord(PluKey(code), fill) + std::string(2, '\0');
}

std::string Entry(const std::string& record) {
  std::string head(kEntryHeaderSize, '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(head.data());
  PutU32(p + kEntryLengthOffset, static_cast<std::uint32_t>(record.size()));
  PutU32(p + kEntryCrcOffset, Crc32(record));
  return head + record;
}

// One piece of a journal file.
struct Part {
  enum Kind { Good, BadChecksum, Length, Cut, Raw } kind;
  std::string code;
  char fill = 0;
  std::uint32_t number = 0;  // Length: the length field written; Cut: bytes kept
  std::string raw;

  std::string Bytes() const {
    if (kind == Raw) return raw;
    std::string entry = Entry(Stored(code, fill));
    auto* p = reinterpret_cast<std::uint8_t*>(entry.data());
    switch (kind) {
      case BadChecksum:
        entry[kEntryHeaderSize + 40] ^= 0x5A;  // a record byte, the length intact
        break;
      case Length:
        PutU32(p + kEntryLengthOffset, number);
        break;
      case Cut:
        entry.resize(number);
        break;
      default:
        break;
    }
    return entry;
  }
};

Part Good(const std::string& code, char fill) { return {Part::Good, code, fill, 0, ""}; }
Part BadChecksum(const std::string& code, char fill) {
  return {Part::BadChecksum, code, fill, 0, ""};
}
Part WithLength(const std::string& code, std::uint32_t length) {
  return {Part::Length, code, 'l', length, ""};
}
Part Torn(const std::string& code, std::uint32_t kept) { return {Part::Cut, code, 't', kept, ""}; }
Part Raw(const std::string& bytes) { return {Part::Raw, "", 0, 0, bytes}; }

// Damage expected over the parts [from, to): to the end of the file for a tail.
struct Span {
  std::size_t from, to;
  bool tail;
};

struct RecoveryCase {
  const char* name;
  std::vector<Part> parts;
  std::map<std::string, char> survivors;  // code -> fill of the record kept
  std::vector<Span> damage;
};

class JournalRecovery : public ::testing::TestWithParam<RecoveryCase> {
 protected:
  // Writes the parts after the magic; returns where each part starts (and,
  // last, the end of the file).
  std::vector<std::uint64_t> WriteJournal() const {
    std::string content(kJournalMagic);
    std::vector<std::uint64_t> starts;
    for (const Part& part : GetParam().parts) {
      starts.push_back(content.size());
      content += part.Bytes();
    }
    starts.push_back(content.size());
    root.Write("host.records", content);
    return starts;
  }

  std::vector<JournalDamage> Expected(const std::vector<std::uint64_t>& starts) const {
    std::vector<JournalDamage> expected;
    for (const Span& s : GetParam().damage)
      expected.push_back({starts[s.from], starts[s.to] - starts[s.from], s.tail, ""});
    return expected;
  }

  static void ExpectDamage(const std::vector<JournalDamage>& got,
                           const std::vector<JournalDamage>& expected, const std::string& when) {
    ASSERT_EQ(got.size(), expected.size()) << when;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].offset, expected[i].offset)
          << when << ", report " << i << ": " << DescribeDamage(got[i]);
      EXPECT_EQ(got[i].bytes, expected[i].bytes)
          << when << ", report " << i << ": " << DescribeDamage(got[i]);
      EXPECT_EQ(got[i].tail, expected[i].tail)
          << when << ", report " << i << ": " << DescribeDamage(got[i]);
    }
  }

  void ExpectSurvivors(const RecordJournal& journal,
                       const std::map<std::string, char>& survivors) const {
    EXPECT_EQ(journal.RecordCount(), survivors.size());
    for (const auto& [code, fill] : survivors) {
      const std::string* record = journal.Find(PluKey(code));
      ASSERT_NE(record, nullptr) << code;
      EXPECT_EQ(*record, Stored(code, fill)) << code;
    }
  }

  std::string Store() const { return root.At("host.records"); }
  TempRoot root;
};

TEST_P(JournalRecovery, KeepsEveryGoodEntryAndReportsTheDamageWhereItIs) {
  const std::vector<std::uint64_t> starts = WriteJournal();
  const std::vector<JournalDamage> expected = Expected(starts);
  const std::uint64_t tailBytes =
      !expected.empty() && expected.back().tail ? expected.back().bytes : 0;

  // Read-only replay: the same findings, the file untouched.
  std::map<std::string, std::string> loaded;
  std::vector<JournalDamage> loadDamage;
  std::string error;
  ASSERT_TRUE(RecordJournal::Load(Store(), loaded, loadDamage, error)) << error;
  ExpectDamage(loadDamage, expected, "load");
  EXPECT_EQ(loaded.size(), GetParam().survivors.size());
  EXPECT_EQ(std::filesystem::file_size(Store()), starts.back());

  {
    RecordJournal journal;
    ASSERT_TRUE(journal.Open(Store(), error)) << error;
    ExpectDamage(journal.Damage(), expected, "open");
    ExpectSurvivors(journal, GetParam().survivors);
    // Only a torn tail is cut off; damage in the middle stays until a compaction.
    EXPECT_EQ(std::filesystem::file_size(Store()), starts.back() - tailBytes);
    ASSERT_TRUE(journal.Put(Stored("99", 'n'), error)) << error;
  }

  // The append followed the good entries: all of it reads back, and only the
  // damage in the middle is reported again.
  std::vector<JournalDamage> middle = expected;
  if (tailBytes > 0) middle.pop_back();
  RecordJournal reopened;
  ASSERT_TRUE(reopened.Open(Store(), error)) << error;
  ExpectDamage(reopened.Damage(), middle, "reopen");
  std::map<std::string, char> survivors = GetParam().survivors;
  survivors["99"] = 'n';
  ExpectSurvivors(reopened, survivors);
}

const std::string kZeros4k(4096, '\0');

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalRecovery,
    ::testing::Values(
        // Damage in the middle: skipped, the entries after it kept.
        RecoveryCase{"ChecksumMismatchInTheMiddle",
                     {Good("1", 'a'), BadChecksum("2", 'b'), Good("3", 'c')},
                     {{"1", 'a'}, {"3", 'c'}},
                     {{1, 2, false}}},
        RecoveryCase{"DamagedRewriteLeavesTheRecordAsItWas",
                     {Good("1", 'a'), BadChecksum("1", 'b'), Good("2", 'c')},
                     {{"1", 'a'}, {"2", 'c'}},
                     {{1, 2, false}}},
        RecoveryCase{"LengthFarOutOfRangeInTheMiddle",
                     {Good("1", 'a'), WithLength("2", 0x7FFF0000u), Good("3", 'c')},
                     {{"1", 'a'}, {"3", 'c'}},
                     {{1, 2, false}}},
        RecoveryCase{"LengthBelowAKeyInTheMiddle",
                     {Good("1", 'a'), WithLength("2", 3), Good("3", 'c')},
                     {{"1", 'a'}, {"3", 'c'}},
                     {{1, 2, false}}},
        // A plausible wrong length: its checksum fails and no entry starts
        // where it ends, so the next entry is searched for.
        RecoveryCase{"PlausibleWrongLengthInTheMiddle",
                     {Good("1", 'a'), WithLength("2", 100), Good("3", 'c')},
                     {{"1", 'a'}, {"3", 'c'}},
                     {{1, 2, false}}},
        RecoveryCase{"LengthReachingOverTheNextEntries",
                     {Good("1", 'a'), WithLength("2", 1000), Good("3", 'c'), Good("4", 'd'),
                      Good("5", 'e'), Good("6", 'f')},
                     {{"1", 'a'}, {"3", 'c'}, {"4", 'd'}, {"5", 'e'}, {"6", 'f'}},
                     {{1, 2, false}}},
        RecoveryCase{
            "GarbageBetweenEntries",
            {Good("1", 'a'), Raw("these bytes are no entry at all, in the middle of the file"),
             Good("2", 'b')},
            {{"1", 'a'}, {"2", 'b'}},
            {{1, 2, false}}},
        RecoveryCase{"ZeroedBlockBetweenEntries",
                     {Good("1", 'a'), Raw(kZeros4k), Good("2", 'b')},
                     {{"1", 'a'}, {"2", 'b'}},
                     {{1, 2, false}}},
        // Two bad entries in a row: one place, searched over as a whole.
        RecoveryCase{"TwoBadEntriesInARow",
                     {Good("1", 'a'), BadChecksum("2", 'b'), WithLength("3", 0), Good("4", 'd')},
                     {{"1", 'a'}, {"4", 'd'}},
                     {{1, 3, false}}},
        RecoveryCase{"TwoDamagedPlacesApart",
                     {Good("1", 'a'), BadChecksum("2", 'b'), Good("3", 'c'), WithLength("4", 0),
                      Good("5", 'e')},
                     {{"1", 'a'}, {"3", 'c'}, {"5", 'e'}},
                     {{1, 2, false}, {3, 4, false}}},
        // Torn tails of each shape: dropped and cut off.
        RecoveryCase{"TornTailInTheEntryHead",
                     {Good("1", 'a'), Good("2", 'b'), Torn("3", 5)},
                     {{"1", 'a'}, {"2", 'b'}},
                     {{2, 3, true}}},
        RecoveryCase{"TornTailInTheRecordBytes",
                     {Good("1", 'a'), Good("2", 'b'), Torn("3", 8 + 100)},
                     {{"1", 'a'}, {"2", 'b'}},
                     {{2, 3, true}}},
        RecoveryCase{"TornTailOneByteShort",
                     {Good("1", 'a'), Torn("2", 8 + 258 - 1)},
                     {{"1", 'a'}},
                     {{1, 2, true}}},
        RecoveryCase{"TornTailWholeLengthWithBadChecksum",
                     {Good("1", 'a'), Good("2", 'b'), BadChecksum("3", 'c')},
                     {{"1", 'a'}, {"2", 'b'}},
                     {{2, 3, true}}},
        RecoveryCase{"TornTailOfZeros",
                     {Good("1", 'a'), Raw(std::string(266, '\0'))},
                     {{"1", 'a'}},
                     {{1, 2, true}}},
        RecoveryCase{
            "GarbageAfterTheLastEntry",
            {Good("1", 'a'), Good("2", 'b'), Raw("trailing bytes that were never an entry")},
            {{"1", 'a'}, {"2", 'b'}},
            {{2, 3, true}}},
        RecoveryCase{"TornFirstEntry", {Torn("1", 30)}, {}, {{0, 1, true}}},
        RecoveryCase{"DamageInTheMiddleAndATornTail",
                     {Good("1", 'a'), BadChecksum("2", 'b'), Good("3", 'c'), Torn("4", 20)},
                     {{"1", 'a'}, {"3", 'c'}},
                     {{1, 2, false}, {3, 4, true}}}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

// pos-host at start and its dump tell the operator the same: what is damaged
// and at which byte.
TEST(JournalDamageReport, StartAndDumpNameEveryDamagedPlaceByItsOffset) {
  TempRoot root;
  const std::string store = root.At("host.records");
  const std::string good = Entry(Stored("1", 'a'));
  std::string bad = Entry(Stored("2", 'b'));
  bad[kEntryHeaderSize + 40] ^= 0x5A;
  const std::string content =
      std::string(kJournalMagic) + good + bad + Entry(Stored("3", 'c')) + "torn";
  root.Write("host.records", content);
  const std::string corrupt = "corrupt entry at byte " + std::to_string(8 + good.size()) +
                              " (checksum mismatch): 266 bytes skipped";
  const std::string torn = "torn tail at byte " + std::to_string(content.size() - 4);

  const auto dump = RunCommand(BinPath("pos-host") + " --dump " + store);
  EXPECT_EQ(dump.exitStatus, 0);
  EXPECT_NE(dump.out.find("2 records"), std::string::npos) << dump.out;
  EXPECT_NE(dump.err.find(corrupt), std::string::npos) << dump.err;
  EXPECT_NE(dump.err.find(torn + " (entry head cut short by the end of the file): 4 bytes dropped"),
            std::string::npos)
      << dump.err;
  EXPECT_EQ(root.Read("host.records"), content) << "a dump changes nothing";

  testing::PosHostProcess host({"--store", store});
  ASSERT_TRUE(host.Started()) << host.Errors();
  testing::HostClient client(host.port());
  EXPECT_EQ(client.Read(PluKey("3")), Stored("3", 'c'));
  EXPECT_TRUE(client.Read(PluKey("2")).empty());
  EXPECT_EQ(host.Stop(SIGKILL), 128 + SIGKILL);
  EXPECT_NE(host.Errors().find(corrupt), std::string::npos) << host.Errors();
  EXPECT_NE(host.Errors().find(torn), std::string::npos) << host.Errors();
}

}  // namespace
}  // namespace vexilo
