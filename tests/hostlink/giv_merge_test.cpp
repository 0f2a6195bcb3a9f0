// The GIV merge: one whole "12" record per data line, built on the GIV
// background.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hostlink/linked_run.h"
#include "hostlink/merges.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::CommandFrames;
using testing::LinkedRun;
using testing::ScriptedHost;
using testing::SeenFrame;
using testing::TempRoot;

// The first non-empty line of a source is taken as this header and never sent; its text is not
// checked, as the header test shows with a data-like line in its place.
const std::string kHeader = "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref,Class";
// The merge names the file by this Windows-style path in its messages, while WriteSource puts the
// bytes at the temp-root path the tests pair with it.
const std::string kSourceText = "C:\\Store\\Inbound\\GIV_Maintenance.001";

// The record of a line whose fields are all empty.
std::string Background() {
  // 256 bytes in all: 4 + 114 spaces + 76 NULs + 2 spaces + 60 NULs; each field case replaces one
  // span of this and expects every other byte as it is here.
  std::string r =
      "1200" + std::string(114, ' ') + std::string(76, '\0') + "  " + std::string(60, '\0');
  return r;
}

// A data line with field `column` set to `text` and every other field empty.
std::string LineWithField(int column, const std::string& text) {
  std::string line;
  // Every field gets a trailing comma, so a line has 39 commas and columns 0 to 38;
  // LineWithField(2, "X") starts ",,X,".
  for (int i = 0; i < 39; ++i) line += (i == column ? text : std::string()) + ",";
  return line;
}

// SetUp builds the store tree and names the file; each test writes the source (or leaves it out,
// for the missing case), connects or not, and then merges.
class GivMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeStoreTree();
    file.path = kSourceText;
  }
  void WriteSource(const std::string& content) {
    root.Write("C/Store/Inbound/GIV_Maintenance.001", content);
  }
  TempRoot root;
  LinkedRun lr;
  LoadedFile file;
  std::map<std::string, std::string> store;
};

// One line's expectation: the column set in the line, the text put there, and the record offset
// and exact bytes that field must become.
struct GivField {
  int column;
  const char* text;
  std::size_t offset;
  std::string bytes;
};

// Thirty-nine lines, each with one field set, must give thirty-nine writes in line order, each
// equal to the background with that field's bytes replaced, so a field spilling into a neighbour's
// offset fails the comparison.
TEST_F(GivMerge, EveryFieldLandsAtItsOffsetAndNowhereElse) {
  using std::string;
  const std::vector<GivField> fields = {
      {0, "4011", 2, "4011" + string(8, ' ')},
      {1, "APPLE", 94, "APPLE" + string(7, ' ')},
      {2, "APPLE", 22, "APPLE" + string(19, ' ')},
      {3, "1.99", 118, string("\xC7\0\0\0", 4)},
      {4, "70000", 200, string("\x70\x11", 2)},
      {5, "42", 58, string("42\0", 3)},
      {6, "6", 204, string("\x06\0", 2)},
      {7, "7", 202, string("\x07\0", 2)},
      {8, "8", 208, string("\x08\0", 2)},
      {9, "9", 210, string("\x09\0", 2)},
      {10, "CASE12", 76, "CASE12"},
      {11, "11", 254, string("\x0B\0", 2)},
      {12, "12", 252, string("\x0C\0", 2)},
      {13, "ACMEFOODS", 46, "ACMEFO"},
      {14, "0.75", 122, string("\x4B\0\0\0", 4)},
      {15, "2.00", 214, string("\xC8\0\0\0", 4)},
      {16, "16", 226, string("\x10\0", 2)},
      {17, "3.5", 218, string("\x23\0\0\0", 4)},
      {18, "18", 228, string("\x12\0", 2)},
      {19, "12.34", 222, string("\xD2\x04\0\0", 4)},
      {20, "20", 230, string("\x14\0", 2)},
      {21, "21", 134, string("\x15\0\0\0", 4)},
      {22, "22", 138, string("\x16\0\0\0", 4)},
      {23, "23", 142, string("\x17\0\0\0", 4)},
      {24, "24", 146, string("\x18\0\0\0", 4)},
      {25, "25.5", 150, string("\xFF\0\0\0", 4)},
      {26, "ALT", 106, string("ALT\0", 4)},
      {27, "27", 196, string("\x1B\0", 2)},
      {28, "28", 206, string("\x1C\0", 2)},
      {29, "29", 234, string("\x1D\0", 2)},
      {30, "30", 236, string("\x1E\0", 2)},
      {31, "31", 238, string("\x1F\0", 2)},
      {32, "32", 240, string("\x20\0", 2)},
      {33, "33", 250, string("\x21\0", 2)},
      {34, "34", 232, string("\x22\0", 2)},
      {35, "ADV", 82, string("ADV\0", 4)},
      {36, "36", 212, string("\x24\0", 2)},
      {37, "37", 194, string("\x25\0", 2)},
      {38, "EA", 70, string("EA\0", 3)},
  };
  std::string content = kHeader + "\r\n";
  for (const GivField& f : fields) content += LineWithField(f.column, f.text) + "\r\n";
  WriteSource(content);
  ScriptedHost host([](const SeenFrame&) {
    // Every frame gets five NUL bytes of reply body, and the expected Applied outcome shows writes
    // answered this way count as written; RefusedWrite is the failing answer.
    return testing::HostAnswer{testing::ReplyFrame(std::string(5, '\0'))};
  });
  lr.Connect(host);

  const Outcome outcome = MergeGivToHost(lr.run, file);

  // Command 9 frames are the record writes; the call waits until the host has seen 39 frames
  // before keeping those.
  const auto writes = CommandFrames(host, 9, fields.size());
  ASSERT_EQ(writes.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const GivField& f = fields[i];
    std::string expected = Background();
    expected.replace(f.offset, f.bytes.size(), f.bytes);
    // 270 bytes on the wire: the 258 of record and zero trailer plus 12 more of the frame itself.
    ASSERT_EQ(writes[i].bytes.size(), 270u);
    EXPECT_EQ(writes[i].data, expected + std::string(2, '\0')) << "field " << f.column;
  }
  EXPECT_EQ(outcome.status, Outcome::Status::Applied);
  EXPECT_TRUE(lr.view.messages.empty());
}

TEST_F(GivMerge, HeaderShortAndEmptyLinesAreNotSentButLaterLinesAre) {
  // line29 is 29 characters long, line30 30 and noCommas 44; the writes expected below include
  // line30 and noCommas but not line29, so it is length rather than comma count that makes a data
  // line.
  const std::string line29 = "29" + std::string(27, ',');
  const std::string line30 = "30" + std::string(28, ',');
  const std::string noCommas = "NOCOMMASATALL-" + std::string(30, 'q');
  // Empty lines before the header do not make it a data line.
  WriteSource("\n\r\n" + LineWithField(0, "999") + "\n" + line29 + "\n" + line30 + "\n\n" +
              noCommas + "\n" + std::string(400, ',') + "\n");
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);

  MergeGivToHost(lr.run, file);

  // Three writes: line30 gives field 0 "30" padded to 12 bytes after the "12" prefix, noCommas
  // gives its first 12 characters, and the 400-comma line, every field empty, gives the bare
  // background.
  const auto writes = CommandFrames(host, 9, 3);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].data.substr(0, 14), "1230" + std::string(10, ' '));
  EXPECT_EQ(writes[1].data.substr(0, 14), "12NOCOMMASATAL");
  EXPECT_EQ(writes[2].data.substr(0, 256), Background());
}

TEST_F(GivMerge, FailedWritesKeepTheFileWaitingAndAreReported) {
  WriteSource(kHeader + "\n" + LineWithField(0, "1") + "\n" + LineWithField(0, "2") + "\n" +
              LineWithField(0, "3"));
  // Counts frames over the whole run, so the second write is refused and the first and third get
  // the normal reply.
  int n = 0;
  ScriptedHost host([&](const SeenFrame&) {
    return ++n == 2 ? testing::RefusedWrite()
                    : testing::HostAnswer{testing::ReplyFrame(std::string(5, '\0'))};
  });
  lr.Connect(host);
  // Unattended, the failure message is still shown, unlike the missing-file message further down.
  lr.run.state.unattended = true;

  // Two of the three records reached the host, yet the file stays waiting and the run's report is
  // marked failed.
  EXPECT_EQ(MergeGivToHost(lr.run, file).status, Outcome::Status::KeepWaiting);

  // All three writes are sent: the refused one does not stop the ones after it.
  EXPECT_EQ(CommandFrames(host, 9, 3).size(), 3u);
  EXPECT_EQ(
      lr.view.messages,
      (std::vector<std::string>{"1 of 3 GIV records were not written to the host from file [" +
                                kSourceText + "]"}));
  EXPECT_TRUE(lr.run.report.Failed());
}

TEST_F(GivMerge, WithoutLinkNothingIsSentAndTheFileIsHeld) {
  WriteSource(kHeader + "\n" + LineWithField(0, "1") + "\n");
  // No Connect call, so no link: the merge neither sends nor reports, and holds the file.
  EXPECT_EQ(MergeGivToHost(lr.run, file).status, Outcome::Status::KeepWaiting);
  EXPECT_TRUE(lr.view.messages.empty());
}

TEST_F(GivMerge, MissingFileIsReportedOnlyInteractively) {
  // No WriteSource here, so the source is absent.
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  lr.Connect(host);
  EXPECT_EQ(MergeGivToHost(lr.run, file).status, Outcome::Status::KeepWaiting);
  EXPECT_EQ(lr.view.messages,
            (std::vector<std::string>{
                "Import File [C:pos GIV_Maintenance.csv\n  NOT found--Update aborted"}));
  // Unattended, the same miss adds no message, and even with the link up nothing is sent.
  lr.run.state.unattended = true;
  MergeGivToHost(lr.run, file);
  EXPECT_EQ(lr.view.messages.size(), 1u);
  EXPECT_TRUE(host.frames().empty());
}

TEST(SendGivRecord, ZeroesTheTrailerAndSaysWhetherTheWriteWentThrough) {
  std::map<std::string, std::string> store;
  ScriptedHost host(ScriptedHost::RecordKeeper(store));
  LinkedRun lr;
  // 258 bytes: a 256-byte record plus the 2 trailer bytes the call zeroes.
  std::uint8_t buffer[258];
  std::memset(buffer, 'k', sizeof buffer);
  // Without a link the call returns 0; the buffer is refilled before the linked call so the
  // trailer check reflects that call alone.
  EXPECT_EQ(SendGivRecord(lr.run, buffer), 0) << "no link";
  lr.Connect(host);
  std::memset(buffer, 'k', sizeof buffer);
  EXPECT_EQ(SendGivRecord(lr.run, buffer), 1);
  EXPECT_EQ(buffer[256], 0);
  EXPECT_EQ(buffer[257], 0);
  // The record keeper stores the write under its first 22 bytes; the stored value shows the 256
  // record bytes as given followed by the zeroed trailer.
  EXPECT_EQ(store.at(std::string(22, 'k')), std::string(256, 'k') + std::string(2, '\0'));
}

}  // namespace
}  // namespace vexilo
