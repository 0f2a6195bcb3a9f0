// The PLU merge: detail rows laid over the host's records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/linked_run.h"
#include "hostlink/merges.h"
#include "hostlink/term_link.h"
#include "intake/readers.h"
#include "platform/byte_order.h"
#include "support/case_name.h"

namespace vexilo {
namespace {

using Status = Outcome::Status;

using testing::CommandFrames;
using testing::HostAnswer;
using testing::LinkedRun;
using testing::ReplyFrame;
using testing::ScriptedHost;
using testing::SeenFrame;

// The merge puts this name into its failure messages and the explanation.
const std::string kSource = "C:\\Store\\Inbound\\FDN_Maintenance.001";

// Host key of a code: "18", then the code padded with spaces to 20, 22 bytes in all; Key("123  ")
// is "18123" followed by 17 spaces. Codes must be at most 20 characters.
std::string Key(const std::string& code) {
  return "18" + code + std::string(20 - code.size(), ' ');
}

// A host record with a recognisable byte in every place, and a non-zero trailer.
std::string PatternRecord(const std::string& key) {
  // Bytes 22 to 255 follow (i*7+3) mod 256, e.g. 157 at offset 22, so a field the merge leaves
  // alone is seen to be the host's; the 0x55 0x66 trailer differs from the zero trailer every
  // write carries.
  std::string record = key;
  for (std::size_t i = 22; i < 256; ++i) record += static_cast<char>((i * 7 + 3) & 0xFF);
  return record + "\x55\x66";
}

// These helpers read and write the record's 16- and 32-bit numbers with the program's own
// byte-order routines, so expected records are built with the same encoding the merge uses.
void PutI32At(std::string& s, std::size_t offset, std::int32_t v) {
  PutI32(reinterpret_cast<std::uint8_t*>(s.data()) + offset, v);
}
void PutU16At(std::string& s, std::size_t offset, std::uint16_t v) {
  PutU16(reinterpret_cast<std::uint8_t*>(s.data()) + offset, v);
}
std::uint16_t U16At(const std::string& s, std::size_t offset) {
  return GetU16(reinterpret_cast<const std::uint8_t*>(s.data()) + offset);
}
std::int32_t I32At(const std::string& s, std::size_t offset) {
  return GetI32(reinterpret_cast<const std::uint8_t*>(s.data()) + offset);
}

// SetupPluColumns prepares the detail list's columns before any row is added; each test then fills
// rows, connects or not, and calls MergePluToHost once or twice.
class PluMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    SetupPluColumns(lr.run);
    file.path = kSource;
  }
  // Adds a row whose column c holds cells[c].
  void AddRow(const std::vector<std::string>& cells) {
    // Rows append at RowCount; cells must hold at least the code in cells[0].
    const int row = lr.run.detail.RowCount();
    lr.run.detail.PutCell(row, 0, cells[0]);
    for (std::size_t c = 1; c < cells.size(); ++c)
      lr.run.detail.PutCell(row, static_cast<int>(c), cells[c]);
  }
  LinkedRun lr;
  LoadedFile file;  // the merge names it in messages and counts into it
  std::map<std::string, std::string> store;
};

TEST_F(PluMerge, FoundRecordChangesOnlyTheListedFields) {
  const std::string key = Key("123  ");
  store[key] = PatternRecord(key);
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  // Thirty-three cells: "A~B" is written with a comma for the tilde, the padded short text is
  // trimmed, numbers become integers as the ints table shows ("1.99" 199, "2.5" 25, "12.34" 1234,
  // "100.00" 10000), and the last cell, past the mapped columns, is dropped.
  AddRow({"123  ", "  Milk 2%  ", "A~B", "1.99", "2.5", "3",  "12", "7",  "8",   "9",   "3",
          "12.34", "100.00",      "13",  "14",   "12",  "16", "17", "18", "1.1", "2.2", "3.3",
          "4.4",   "23",          "24",  "25",   "26",  "27", "28", "29", "30",  "31",  "ignored"});

  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::Applied);
  EXPECT_EQ(file.records, 1);
  EXPECT_TRUE(lr.view.messages.empty());

  // Start from the host's record and overwrite what the row sets; every other byte must survive,
  // and the trailer becomes two zeros.
  std::string expected = PatternRecord(key).substr(0, 256);
  expected.replace(22, 24, "A,B" + std::string(21, ' '));
  expected.replace(46, 12, "Milk 2%     ");
  const std::pair<std::size_t, std::uint16_t> shorts[] = {
      {70, 9},   {72, 8},   {74, 12},  {78, 31},  {82, 3},   {84, 7},  {86, 23},
      {88, 24},  {90, 25},  {92, 26},  {94, 27},  {96, 28},  {98, 29}, {100, 30},
      {102, 13}, {108, 14}, {110, 12}, {112, 18}, {114, 16}, {116, 17}};
  for (const auto& [offset, value] : shorts) PutU16At(expected, offset, value);
  const std::pair<std::size_t, std::int32_t> ints[] = {
      {122, 199}, {126, 25}, {130, 3},  {134, 1234},  {138, 11},
      {142, 22},  {146, 33}, {150, 44}, {154, 10000}, {158, 12}};
  for (const auto& [offset, value] : ints) PutI32At(expected, offset, value);

  // Waits for three frames in all, of which two are reads and one the write.
  const auto reads = CommandFrames(host, 2, 3);
  const auto writes = CommandFrames(host, 9);
  ASSERT_EQ(reads.size(), 2u);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data, expected + std::string(2, '\0'));
}

TEST_F(PluMerge, MissingRecordIsCreatedBlankThenReadBackAndMerged) {
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  AddRow({"42   ", "SHORT", "LONG", "1.99"});

  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::Applied);
  EXPECT_EQ(file.records, 1);

  // Read misses, blank created, read again, merged record written: four frames in that order.
  const auto frames = host.frames();
  ASSERT_EQ(frames.size(), 4u);
  const std::vector<std::uint16_t> commands = {frames[0].command, frames[1].command,
                                               frames[2].command, frames[3].command};
  EXPECT_EQ(commands, (std::vector<std::uint16_t>{2, 9, 2, 9}));
  const std::string key = Key("42   ");
  // The blank: key, 48 spaces over the text fields, 186 NULs to make 256 bytes, then the zero
  // trailer.
  EXPECT_EQ(frames[1].data,
            key + std::string(48, ' ') + std::string(186, '\0') + std::string(2, '\0'));

  const std::string& merged = store.at(key);
  EXPECT_EQ(merged.substr(0, 22), key);
  EXPECT_EQ(merged.substr(22, 24), "LONG" + std::string(20, ' '));
  EXPECT_EQ(merged.substr(46, 12), "SHORT       ");
  // Bytes 58 to 69 have no cell in this four-cell row and keep the blank's spaces.
  EXPECT_EQ(merged.substr(58, 12), std::string(12, ' '));
  EXPECT_EQ(I32At(merged, 122), 199);
  // From 162 on, the 94 remaining record bytes and the 2-byte trailer are all zero, so no unset
  // number got a value.
  EXPECT_EQ(merged.substr(162), std::string(96, '\0'));
}

TEST_F(PluMerge, RowsWhoseCodeDoesNotBeginWithOneToNineAreSkipped) {
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  // Of these six codes only "9    " starts with a digit from 1 to 9; the empty code, leading
  // zeros, a letter and a leading space are skipped.
  for (const char* code : {"", "00123", "A12  ", "0    ", "9    ", " 5   "}) AddRow({code});

  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::Applied);
  EXPECT_EQ(file.records, 1);
  EXPECT_TRUE(lr.view.messages.empty()) << "skipped rows are not failures";
  for (const SeenFrame& f : host.frames()) {
    // Read requests carry 2 bytes before the key and writes none, so the key is cut from different
    // places.
    const std::string key = f.command == 2 ? f.data.substr(2, 22) : f.data.substr(0, 22);
    EXPECT_EQ(key, "189" + std::string(19, ' '));
  }
}

// Text put in column 15, and the values expected at offset 110 (16 bits) and 158 (32 bits).
struct BitmapCase {
  const char* text;
  std::uint16_t at110;
  std::int32_t at158;
};

class PluBitmap : public PluMerge, public ::testing::WithParamInterface<BitmapCase> {};

TEST_P(PluBitmap, SixteenBitFieldIsSetOnlyBelow250) {
  const std::string key = Key("7    ");
  std::string record = PatternRecord(key);
  // A marker at 110 shows whether the merge wrote the 16-bit field at all.
  PutU16At(record, 110, 0xCDAB);
  store[key] = record;
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  std::vector<std::string> row(16);
  row[0] = "7    ";
  row[15] = GetParam().text;
  AddRow(row);

  ASSERT_EQ(MergePluToHost(lr.run, file).status, Status::Applied);
  EXPECT_EQ(U16At(store.at(key), 110), GetParam().at110);
  EXPECT_EQ(I32At(store.at(key), 158), GetParam().at158);
}

// 300 and 250 leave the marker, 12 and 249 replace it; the 32-bit field takes the number in all
// four cases.
INSTANTIATE_TEST_SUITE_P(Texts, PluBitmap,
                         ::testing::Values(BitmapCase{"300", 0xCDAB, 300}, BitmapCase{"12", 12, 12},
                                           BitmapCase{"249", 249, 249},
                                           BitmapCase{"250", 0xCDAB, 250}),
                         [](const ::testing::TestParamInfo<BitmapCase>& p) {
                           return vexilo::testing::CaseName(std::string("Text") + p.param.text);
                         });

TEST_F(PluMerge, ShortReadReplyCountsAsNoRecordAndTheRowAsNotWritten) {
  // Every read answers 262 body bytes: 257 of data, one short of a record.
  ScriptedHost host([](const SeenFrame& f) {
    // Writes get the normal reply, so only the reads are short.
    return HostAnswer{ReplyFrame(f.command == 2 ? std::string(262, 'x') : std::string(5, '\0'))};
  });
  lr.Connect(host);
  AddRow({"5    "});

  // The blank goes out after the first short read, but the read-back is short too, so nothing is
  // merged and the row counts as not written.
  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::KeepWaiting);
  EXPECT_EQ(file.records, 0);
  // Waits for read, blank write and read-back, then keeps the single write.
  const auto frames = CommandFrames(host, 9, 3);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].data.substr(22, 48), std::string(48, ' ')) << "the blank record";
  ASSERT_EQ(lr.view.messages.size(), 1u);
  EXPECT_EQ(lr.view.messages[0],
            "1 of 1 PLU records were not written to the host from file [" + kSource + "]");
  // At the window, a second paragraph: where the link went, the file, what
  // to do next.
  ASSERT_EQ(lr.view.explanations.size(), 1u);
  EXPECT_EQ(lr.view.explanations[0], "The POS host at " + LinkTarget(lr.run.state) +
                                         " did not answer for those records; the file " + kSource +
                                         " stays waiting and is sent again whole.\nCheck that the "
                                         "POS host is running and reachable, then press Accept "
                                         "again.");
}

TEST_F(PluMerge, FailedWritesAreNotCountedAndAreReported) {
  const std::string failing = Key("222  ");
  auto keeper = ScriptedHost::RecordKeeper(store);
  ScriptedHost host([&](const SeenFrame& f) {
    // Only the merged write of key 222 is refused: its blank creation finds no stored record and
    // goes through, which stores the key for the next write.
    if (f.command == 9 && f.data.substr(0, 22) == failing && store.count(failing))
      return testing::RefusedWrite();
    return keeper(f);
  });
  lr.Connect(host);
  lr.run.state.unattended = true;
  for (const char* code : {"111  ", "222  ", "333  "}) AddRow({code, "X"});

  // Two rows applied still leave the file waiting, since it is sent again whole.
  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::KeepWaiting) << "whole files or nothing";
  EXPECT_EQ(file.records, 2);
  ASSERT_EQ(lr.view.messages.size(), 1u);
  EXPECT_EQ(lr.view.messages[0],
            "1 of 3 PLU records were not written to the host from file [" + kSource + "]");
  EXPECT_TRUE(lr.view.explanations.empty()) << "unattended: the message alone";
  EXPECT_TRUE(lr.run.report.Failed());
}

// A read whose reply comes after the wait says nothing about the record: no
// blank goes over it, the row is not applied, and the next row is read on a
// new connection, where the late reply cannot be taken for its answer.
TEST_F(PluMerge, LateReadReplyNeverPutsABlankOverTheRecord) {
  const std::string late = Key("111  ");
  const std::string next = Key("222  ");
  store[late] = PatternRecord(late);
  store[next] = PatternRecord(next);
  // The record as it stood before the merge, to compare with afterwards.
  const std::string before = store[late];
  auto keeper = ScriptedHost::RecordKeeper(store);
  bool first = true;
  ScriptedHost host([&](const SeenFrame& f) {
    HostAnswer answer = keeper(f);
    // std::exchange returns the old flag and clears it, so only the first answer is held past the
    // tests' wait budget.
    if (std::exchange(first, false)) answer.delayMs = testing::kTestLinkTimings.waitBudgetMs + 300;
    return answer;
  });
  // The tests' short timings keep the wait for the late reply brief.
  lr.Connect(host, testing::kTestLinkTimings);
  lr.run.state.unattended = true;
  AddRow({"111  ", "Changed"});
  AddRow({"222  ", "Changed"});

  const Outcome outcome = MergePluToHost(lr.run, file);
  EXPECT_EQ(outcome.status, Status::KeepWaiting);
  EXPECT_EQ(outcome.reason, "1 of 2 PLU records not applied");
  EXPECT_EQ(file.records, 1);
  // No write of either kind, blank or merged, may carry the late record's key.
  for (const SeenFrame& f : host.frames()) {
    if (f.command == 9) {
      EXPECT_NE(f.data.substr(0, 22), late) << "a write went to the record whose read came late";
    }
  }
  EXPECT_EQ(store[late], before);
  EXPECT_NE(store[next], PatternRecord(next)) << "the next row was applied on the new connection";
  ASSERT_EQ(lr.view.messages.size(), 1u);
  EXPECT_EQ(lr.view.messages[0],
            "1 of 2 PLU records were not written to the host from file [" + kSource + "]");
}

// A host that takes requests and never answers: the first row costs a wait,
// the first exchange on the new connection another, and then the link is
// given up: the rest of the file is not tried and stays waiting.
TEST_F(PluMerge, SilentHostCostsTwoWaitsWhateverTheFileSize) {
  // An empty HostAnswer sends no reply at all.
  ScriptedHost host([](const SeenFrame&) { return HostAnswer{}; });
  lr.Connect(host, testing::kTestLinkTimings);
  lr.run.state.unattended = true;
  // Codes 100 to 139 all start with 1, so every row would be tried.
  for (int i = 0; i < 40; ++i) AddRow({std::to_string(100 + i), "X"});

  const Outcome outcome = MergePluToHost(lr.run, file);
  EXPECT_EQ(outcome.status, Status::KeepWaiting);
  EXPECT_EQ(file.records, 0);
  // After the second unanswered exchange the link is marked lost.
  EXPECT_TRUE(lr.run.link->Lost());
  EXPECT_EQ(host.frames().size(), 2u) << "one read on each connection, nothing after";
  EXPECT_TRUE(CommandFrames(host, 9).empty()) << "no blank was written";
  ASSERT_EQ(lr.view.messages.size(), 1u);
  EXPECT_EQ(lr.view.messages[0],
            "40 of 40 PLU records were not written to the host from file [" + kSource + "]");
  // A later merge on the lost link sends nothing and says why the file waits.
  EXPECT_EQ(MergePluToHost(lr.run, file).reason, kLinkLost);
  EXPECT_EQ(host.frames().size(), 2u);
}

TEST_F(PluMerge, ProgressMovesEveryTenthRowAndIsHiddenAfterwards) {
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  // Empty codes are skipped, so nothing is sent, yet the progress bar still steps over the rows.
  for (int i = 0; i < 25; ++i) AddRow({""});

  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::NothingToApply);
  // Positions are the 1-based row numbers 1, 11 and 21: one per ten of the 25 rows.
  EXPECT_EQ(lr.view.progressPositions, (std::vector<int>{1, 11, 21}));
  EXPECT_TRUE(lr.view.progressShownEver);
  EXPECT_FALSE(lr.view.progressVisible);
  EXPECT_EQ(lr.view.progressUpper, 25);
  // Each wait begun was ended, and at least one was begun.
  EXPECT_EQ(lr.view.waitDepth, 0);
  EXPECT_GT(lr.view.waitCount, 0);
  EXPECT_TRUE(host.frames().empty());
}

TEST_F(PluMerge, EmptyListIsReportedUnlessUnattendedAndDoesNothing) {
  // No Connect: the empty list gives NothingToApply even without a link, while a non-empty list
  // without one gives KeepWaiting below, so emptiness is checked first.
  for (bool unattended : {false, true}) {
    lr.view.messages.clear();
    lr.run.state.unattended = unattended;
    // A nonzero count shows the merge leaves it alone when there is nothing to send.
    file.records = 7;
    EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::NothingToApply);
    EXPECT_EQ(file.records, 7);
    if (unattended) {
      EXPECT_TRUE(lr.view.messages.empty());
    } else {
      ASSERT_EQ(lr.view.messages.size(), 1u);
      EXPECT_EQ(lr.view.messages[0],
                " Create CSV List BEFORE merge to SERVER\nFile [" + kSource + "] has [0] Items");
    }
  }
}

TEST_F(PluMerge, WithoutLinkNothingHappens) {
  AddRow({"123  "});
  file.records = 7;
  EXPECT_EQ(MergePluToHost(lr.run, file).status, Status::KeepWaiting);
  EXPECT_EQ(file.records, 7);
  EXPECT_TRUE(lr.view.messages.empty());
  // The row stays in the list.
  EXPECT_EQ(lr.run.detail.RowCount(), 1);
}

}  // namespace
}  // namespace vexilo
