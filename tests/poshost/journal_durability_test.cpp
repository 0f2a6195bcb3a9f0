// What pos-host promises about its journal while it runs: an answered write
// is on the disk, a write that could not be made durable is not answered
// (its connection closes) and not kept, and the journal is compacted as it
// goes without losing a record, even when a compaction fails.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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

using testing::FilledRecord;
using testing::HostClient;
using testing::PluKey;
using testing::PosHostProcess;
using testing::TempRoot;

// Bytes per journal entry: an 8-byte head and a 258-byte record, 256 from FilledRecord and two
// more; the file starts with 8 bytes of its own, so n entries take 8 + 266n bytes.
constexpr std::uint64_t kEntryBytes = 8 + 258;

// command -v exits 0 only when strace is found on PATH, and system passes that status back.
bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// strace running pos-host with `syscall` failing as `fault` says.
std::vector<std::string> Injecting(const std::string& syscall, const std::string& fault) {
  // -f follows pos-host's threads and children, -qq and -o /dev/null keep strace's own output
  // away, and the inject rule makes the traced call fail with the given error; a :when=N suffix
  // limits it to the Nth call.
  return {"strace",
          "-f",
          "-qq",
          "-o",
          "/dev/null",
          "-e",
          "trace=" + syscall,
          "-e",
          "inject=" + syscall + ":" + fault};
}

class PosHostJournal : public ::testing::Test {
 protected:
  std::string Store() const { return root.At("host.records"); }

  // Loads the journal straight from the disk, outside pos-host, and expects no damage; the
  // streamed message, and so damage.front(), is evaluated only when damage is not empty.
  std::map<std::string, std::string> Records() const {
    std::map<std::string, std::string> records;
    std::vector<JournalDamage> damage;
    std::string error;
    EXPECT_TRUE(RecordJournal::Load(Store(), records, damage, error)) << error;
    EXPECT_TRUE(damage.empty()) << DescribeDamage(damage.front());
    return records;
  }

  // An empty journal made beforehand, so that pos-host's first write is its
  // first append and sync.
  void MakeEmptyJournal() const {
    RecordJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Open(Store(), error)) << error;
  }

  TempRoot root;
};

// Forty rounds over three keys make 120 writes of only three live records, so staying within twice
// the compacted size after each needs compaction while the host runs.
TEST_F(PosHostJournal, RewritesOfFewKeysKeepTheJournalWithinTwiceItsCompactedSize) {
  const std::vector<std::string> codes = {"1", "22", "333"};
  std::map<std::string, char> last;
  {
    PosHostProcess host({"--store", Store()});
    ASSERT_TRUE(host.Started()) << host.Errors();
    HostClient client(host.port());
    ASSERT_TRUE(client.connected());
    for (int round = 0; round < 40; ++round) {
      for (const std::string& code : codes) {
        const char fill = static_cast<char>('a' + round % 26);
        ASSERT_EQ(client.Write(FilledRecord(PluKey(code), fill)), 5);
        last[code] = fill;
        // With all three keys written, live is 8 + 3 * 266 = 806 and the file may reach 1612
        // bytes; after the first write it is 274 and 548.
        const std::uint64_t live = 8 + last.size() * kEntryBytes;
        ASSERT_LE(std::filesystem::file_size(Store()), 2 * live)
            << "round " << round << ", key " << code;
      }
    }
    for (const auto& [code, fill] : last) {
      EXPECT_EQ(client.Read(PluKey(code)).substr(0, 256), FilledRecord(PluKey(code), fill));
    }
    // Killed, not stopped: what is on the disk is what the compactions left.
    EXPECT_EQ(host.Stop(SIGKILL), 128 + SIGKILL);
  }
  // After the kill the journal still loads to exactly the three last records, with no compaction
  // file left beside it.
  const auto records = Records();
  ASSERT_EQ(records.size(), codes.size());
  for (const auto& [code, fill] : last) {
    EXPECT_EQ(records.at(PluKey(code)).substr(0, 256), FilledRecord(PluKey(code), fill));
  }
  EXPECT_FALSE(root.Exists("host.records.compact"));

  PosHostProcess again({"--store", Store()});
  ASSERT_TRUE(again.Started()) << again.Errors();
  HostClient client(again.port());
  for (const auto& [code, fill] : last) {
    EXPECT_EQ(client.Read(PluKey(code)).substr(0, 256), FilledRecord(PluKey(code), fill));
  }
}

TEST_F(PosHostJournal, CleanStopRewritesADamagedJournalWithoutTheDamage) {
  {
    RecordJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Open(Store(), error)) << error;
    for (const char* code : {"1", "2", "3"})
      ASSERT_TRUE(journal.Put(FilledRecord(PluKey(code), 'x') + std::string(2, '\0'), error));
  }
  std::string content = root.Read("host.records");
  // The second entry starts at 8 + 266 = 274; past its 8-byte head and 50 bytes more, byte 332 is
  // flipped, and the host is expected to report corruption at byte 274.
  content[8 + kEntryBytes + 8 + 50] ^= 0x01;  // the record bytes of "2"
  root.Write("host.records", content);

  PosHostProcess host({"--store", Store()});
  ASSERT_TRUE(host.Started()) << host.Errors();
  EXPECT_EQ(host.Stop(SIGTERM), 0);
  EXPECT_NE(host.Errors().find("corrupt entry at byte " + std::to_string(8 + kEntryBytes)),
            std::string::npos)
      << host.Errors();
  const auto records = Records();  // and no damage reported
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(records.count(PluKey("2")), 0u);
  // The clean stop leaves only the two good entries: 8 + 2 * 266 = 540 bytes.
  EXPECT_EQ(std::filesystem::file_size(Store()), 8 + 2 * kEntryBytes);
}

TEST_F(PosHostJournal, FailingCompactionsKeepTheJournalAndTheWritesGoOn) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  // Every rename pos-host makes fails with EIO; the test expects each compaction to fail because
  // of it.
  PosHostProcess host({"--store", Store()}, Injecting("rename", "error=EIO"));
  ASSERT_TRUE(host.Started()) << host.Errors();
  {
    HostClient client(host.port());
    for (char fill = 'a'; fill <= 'h'; ++fill)
      ASSERT_EQ(client.Write(FilledRecord(PluKey("7"), fill)), 5);
  }
  // Eight writes of one key, none compacted away: 8 + 8 * 266 = 2136 bytes.
  EXPECT_EQ(std::filesystem::file_size(Store()), 8 + 8 * kEntryBytes)
      << "every write kept, in the journal as it was";
  EXPECT_FALSE(root.Exists("host.records.compact"));
  // The compaction at the stop fails too: said, and the status says so.
  EXPECT_EQ(host.Stop(SIGTERM), 1);
  EXPECT_NE(host.Errors().find("cannot compact the journal"), std::string::npos) << host.Errors();
  EXPECT_NE(host.Errors().find("the journal is kept as it was"), std::string::npos)
      << host.Errors();
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at(PluKey("7")).substr(0, 256), FilledRecord(PluKey("7"), 'h'));
}

struct WriteFault {
  const char* name;
  const char* syscall;
  const char* fault;
  const char* errorText;
};

class UndurableWrite : public PosHostJournal, public ::testing::WithParamInterface<WriteFault> {};

// The second write's append or sync fails: that write gets no answer, its
// connection closes, and nothing of it is kept; the host goes on serving.
TEST_P(UndurableWrite, IsNotAnsweredNotKeptAndTheHostGoesOn) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  MakeEmptyJournal();
  // when=2 fails only the second call; the test counts on that being the append or sync of key
  // "2".
  PosHostProcess host({"--store", Store()},
                      Injecting(GetParam().syscall, std::string(GetParam().fault) + ":when=2"));
  ASSERT_TRUE(host.Started()) << host.Errors();
  // The reply bytes a stored write gets, compared whole.
  const std::string answered = std::string("\x45\x00\x05\x00\x00\x00\x00\x00\x09", 9);
  bool closed = false;
  {
    const platform::UniqueFd connection = testing::ConnectLoopback(host.port());
    ASSERT_TRUE(connection);
    EXPECT_EQ(
        testing::SendAndCollect(connection.get(),
                                testing::WriteFrame(FilledRecord(PluKey("1"), 'a')), 300, closed),
        answered);
    EXPECT_FALSE(closed);
    EXPECT_EQ(
        testing::SendAndCollect(connection.get(),
                                testing::WriteFrame(FilledRecord(PluKey("2"), 'b')), 5000, closed),
        "")
        << "a write that is not on the disk gets no answer";
    EXPECT_TRUE(closed) << "and its connection is closed";
  }
  {
    // A new connection's write is answered again, so only one connection closed and the host kept
    // serving.
    const platform::UniqueFd connection = testing::ConnectLoopback(host.port());
    ASSERT_TRUE(connection);
    EXPECT_EQ(
        testing::SendAndCollect(connection.get(),
                                testing::WriteFrame(FilledRecord(PluKey("3"), 'c')), 300, closed),
        answered);
  }
  HostClient client(host.port());
  // Key "2" is absent from what the host serves, not only from the disk.
  EXPECT_TRUE(client.Read(PluKey("2")).empty());
  EXPECT_EQ(host.Stop(SIGTERM), 0) << host.Errors();
  EXPECT_NE(host.Errors().find("write [" + PluKey("2") + "] NOT stored"), std::string::npos)
      << host.Errors();
  EXPECT_NE(host.Errors().find(GetParam().errorText), std::string::npos) << host.Errors();

  const auto records = Records();
  EXPECT_EQ(records.size(), 2u);
  EXPECT_EQ(records.count(PluKey("1")), 1u);
  EXPECT_EQ(records.count(PluKey("2")), 0u);
  EXPECT_EQ(records.count(PluKey("3")), 1u);
}

// Each case names the call to fail, the error injected and its strerror text, which the host's
// error output must contain; name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(Faults, UndurableWrite,
                         ::testing::Values(WriteFault{"SyncFails", "fdatasync", "error=EIO",
                                                      "Input/output error"},
                                           WriteFault{"AppendFails", "pwrite64", "error=ENOSPC",
                                                      "No space left on device"}),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

}  // namespace
}  // namespace vexilo
