// The pos-host program: its record journal across restarts, crashes and torn
// entries, its dump, its robustness and its deliberate faults.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "hostlink/host_records.h"
#include "hostlink/term_link.h"
#include "record_journal.h"
#include "support/hostlink_pos_host.h"
#include "support/link_timings.h"
#include "support/pos_host_client.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::HostClient;
using testing::PosHostProcess;
using testing::RunCommand;
using testing::TempRoot;

std::string Record(const std::string& key, char fill) { return testing::FilledRecord(key, fill); }
std::string Key(const std::string& code) { return testing::PluKey(code); }

// Each test gets its own TempRoot, so every host starts with a fresh store path and nothing
// carries over between tests.
class PosHostProgram : public ::testing::Test {
 protected:
  std::string StorePath() const { return root.At("host.records"); }
  TempRoot root;
};

// Records must survive a SIGKILL, which gives the host no chance to compact or flush on exit, so
// the second host has only the entries appended before each acknowledgement.
TEST_F(PosHostProgram, AcknowledgedWritesSurviveKillAndRestart) {
  {
    PosHostProcess host({"--store", StorePath()});
    ASSERT_TRUE(host.Started()) << host.Errors();
    HostClient client(host.port());
    ASSERT_TRUE(client.connected());
    EXPECT_TRUE(client.Read(Key("1")).empty());
    EXPECT_EQ(client.head_.status[0], 1) << "not found";
    for (const char* code : {"1", "2", "3"}) EXPECT_EQ(client.Write(Record(Key(code), code[0])), 5);
    EXPECT_EQ(client.Write(Record(Key("2"), 'n')), 5);  // replaces the first "2"
    // A SIGKILLed host is reported as 128 plus the signal number rather than its own exit status.
    EXPECT_EQ(host.Stop(SIGKILL), 128 + SIGKILL);
  }
  // This reopens the same store path, so the journal must be replayed and a later write for a key
  // must win over an earlier one.
  PosHostProcess host({"--store", StorePath()});
  ASSERT_TRUE(host.Started()) << host.Errors();
  HostClient client(host.port());
  // A read answers with the 256-byte record followed by two zero bytes, which makes 258 bytes in
  // all.
  EXPECT_EQ(client.Read(Key("1")), Record(Key("1"), '1') + std::string(2, '\0'));
  EXPECT_EQ(client.Read(Key("2")), Record(Key("2"), 'n') + std::string(2, '\0'));
  EXPECT_EQ(client.Read(Key("3")), Record(Key("3"), '3') + std::string(2, '\0'));
}

TEST_F(PosHostProgram, TornLastEntryIsDroppedAndLaterWritesFollowTheGoodOnes) {
  {
    PosHostProcess host({"--store", StorePath()});
    ASSERT_TRUE(host.Started());
    HostClient client(host.port());
    EXPECT_EQ(client.Write(Record(Key("1"), 'a')), 5);
    host.Stop(SIGKILL);
  }
  // A crash in the middle of an append: an entry head and part of a record.
  {
    // These bytes are appended after the host's last good entry, simulating an append cut off by
    // the crash.
    std::ofstream f(StorePath(), std::ios::binary | std::ios::app);
    const char head[8] = {2, 1, 0, 0, 9, 9, 9, 9};
    f.write(head, 8);
    f << Key("2") << "partial";
  }
  {
    PosHostProcess host({"--store", StorePath()});
    ASSERT_TRUE(host.Started());
    HostClient client(host.port());
    // Only the first 256 bytes are compared, so the two-byte trailer of the answer is ignored.
    EXPECT_EQ(client.Read(Key("1")).substr(0, 256), Record(Key("1"), 'a'));
    EXPECT_TRUE(client.Read(Key("2")).empty());
    // This write must land after the last good entry, not after the torn bytes; otherwise the Load
    // below would meet the torn entry again.
    EXPECT_EQ(client.Write(Record(Key("3"), 'c')), 5);
    host.Stop(SIGKILL);
    // The host reports the dropped tail on standard error; the check runs after Stop so all of
    // that output has been collected.
    EXPECT_NE(host.Errors().find("torn"), std::string::npos) << host.Errors();
  }
  std::map<std::string, std::string> records;
  std::size_t dropped = 0;
  std::string error;
  // This loads the file directly, without a host: no entry may be dropped, and only keys 1 and 3
  // remain.
  ASSERT_TRUE(RecordJournal::Load(StorePath(), records, dropped, error)) << error;
  EXPECT_EQ(dropped, 0u);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.at(Key("3")).substr(0, 256), Record(Key("3"), 'c'));
}

// Five writes to one key uncompacted would take 8 + 5 × 266 = 1338 bytes; a compacted journal is 8
// + 266 = 274 bytes, with an 8-byte file head and an 8-byte entry head before the 258-byte record.
TEST_F(PosHostProgram, CleanStopCompactsToOneEntryPerRecord) {
  PosHostProcess host({"--store", StorePath()});
  ASSERT_TRUE(host.Started());
  {
    HostClient client(host.port());
    for (char c = 'a'; c < 'f'; ++c) EXPECT_EQ(client.Write(Record(Key("7"), c)), 5);
  }
  // Compacted while running whenever it grew past twice one entry.
  EXPECT_LE(std::filesystem::file_size(StorePath()), 2u * (8u + 1u * (8u + 258u)));
  // SIGTERM is the clean stop; it must exit 0 and leave the journal compacted to exactly one
  // entry.
  EXPECT_EQ(host.Stop(SIGTERM), 0);
  EXPECT_EQ(std::filesystem::file_size(StorePath()), 8u + 1u * (8u + 258u));
  std::map<std::string, std::string> records;
  std::size_t dropped = 0;
  std::string error;
  ASSERT_TRUE(RecordJournal::Load(StorePath(), records, dropped, error));
  // The loop ran from 'a' to 'e', so the surviving entry is the last write, 'e'.
  EXPECT_EQ(records.at(Key("7")).substr(0, 256), Record(Key("7"), 'e'));
}

TEST_F(PosHostProgram, GarbageFromAClientClosesOnlyThatConnection) {
  PosHostProcess host({"--store", StorePath()});
  ASSERT_TRUE(host.Started());
  const std::vector<std::string> garbage = {
      std::string("\x45\x00\xFF\xFF", 4) + std::string(64, 'g'),        // length beyond any body
      std::string("\x45\x00\x03\x00xyz", 7),                            // too short for a request
      std::string("\x45\x00\x20\x00", 4) + std::string(32, '\0'),       // no marker
      std::string("\x45\x00\x0A\x00::::\x02\x00\x0A\x00\x01\x00", 14),  // read without a key
      std::string("\x45\x00\x0C\x00::::\x63\x00\x0C\x00"
                  "abcd",
                  16),                 // unknown command
      std::string("\x45\x00\x20", 3),  // a header cut short
  };
  // Each payload goes over its own connection. After the write side is shut, the loop drains until
  // the host closes the connection, so it ends only if the host drops the bad client.
  for (const std::string& bytes : garbage) {
    const platform::UniqueFd fd = testing::ConnectLoopback(host.port());
    ASSERT_TRUE(fd);
    ::send(fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd.get(), SHUT_WR);
    char sink[64];
    while (::recv(fd.get(), sink, sizeof sink, 0) > 0) {
    }
  }
  // A fresh connection that still writes and reads shows that no payload stopped or wedged the
  // host process.
  HostClient client(host.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Write(Record(Key("5"), 'v')), 5);
  EXPECT_EQ(client.Read(Key("5")).substr(0, 256), Record(Key("5"), 'v'));
  EXPECT_EQ(host.Stop(SIGTERM), 0);
}

TEST_F(PosHostProgram, StopsCleanlyWhileAClientLeavesItsAnswersUnread) {
  PosHostProcess host({"--store", StorePath()});
  ASSERT_TRUE(host.Started());
  {
    HostClient client(host.port());
    ASSERT_EQ(client.Write(Record(Key("4"), 'r')), 5);
  }
  // A client that sends read after read and never reads an answer: the
  // host's answers back up until its sends cannot go on.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // A small receive buffer makes the client side fill sooner, so the host's answers back up after
  // fewer requests.
  const int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(host.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = std::string("\x45\x00\x20\x00::::\x02\x00\x20\x00\x01\x00", 14) + Key("4");
  std::string burst;
  // There are 1000 copies of one read request per send, to fill the socket quickly.
  for (int i = 0; i < 1000; ++i) burst += request;
  // Sends while the socket takes more; once it has stayed full for a while
  // the host has stopped reading, its own sends being stuck.
  pollfd writable{fd, POLLOUT, 0};
  // The loop ends once the socket has stayed unwritable for 500 ms, or on a send error other than
  // EAGAIN.
  while (::poll(&writable, 1, 500) > 0 && (writable.revents & POLLOUT) != 0) {
    if (::send(fd, burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno != EAGAIN)
      break;
  }

  // The grace only keeps a host that does not stop from hanging the test.
  EXPECT_EQ(host.Stop(SIGTERM, 30000), 0) << host.Errors();
  ::close(fd);
  // After the stop, record 4 must still load from the journal; the blocked client must not keep
  // the host from finishing its clean shutdown.
  std::map<std::string, std::string> records;
  std::size_t dropped = 0;
  std::string error;
  ASSERT_TRUE(RecordJournal::Load(StorePath(), records, dropped, error)) << error;
  EXPECT_EQ(records.at(Key("4")).substr(0, 256), Record(Key("4"), 'r'));
}

// Each case gives the host's extra fault flags and the expected results of two reads in a row. 258
// is a full answer of record plus trailer, and -1 is a failed exchange.
struct FaultCase {
  const char* name;
  std::vector<std::string> flags;
  int firstResult;   // of a read of a stored record
  int secondResult;  // of the read after it
};

class PosHostFaults : public PosHostProgram, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PosHostFaults, DeliberateFaultsReachTheLinkAsTheHostSaysThem) {
  {
    // This first host has no fault flags; it only stores record 9 so that the faulty host has
    // something to answer with.
    PosHostProcess host({"--store", StorePath()});
    HostClient client(host.port());
    ASSERT_EQ(client.Write(Record(Key("9"), 'f')), 5);
  }
  std::vector<std::string> args = {"--store", StorePath()};
  // The fault flags follow the store argument, so each case changes only the serving behaviour.
  args.insert(args.end(), GetParam().flags.begin(), GetParam().flags.end());
  PosHostProcess host(args);
  ASSERT_TRUE(host.Started());
  HostClient client(host.port());
  EXPECT_EQ(client.ReadResult(Key("9")), GetParam().firstResult);
  EXPECT_EQ(client.ReadResult(Key("9")), GetParam().secondResult);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, PosHostFaults,
    ::testing::Values(FaultCase{"Delay", {"--delay-ms", "200"}, 258, 258},
                      FaultCase{"CloseAfterOne", {"--close-after", "1"}, 258, -1},
                      // Refused unread; the next exchange drains it and sends nothing.
                      FaultCase{"Oversized", {"--oversized"}, -1, -1}),
    [](const auto& tpi) { return std::string(tpi.param.name); });

TEST_F(PosHostProgram, MalformedReplyFailsTheExchangeAfterTheWait) {
  PosHostProcess host({"--store", StorePath(), "--malformed"});
  ASSERT_TRUE(host.Started());
  // The wait is the tests' short one: the reply's missing bytes never come.
  HostClient client(host.port(), testing::kTestLinkTimings);
  // Key 1 was never written, so this tests only how the malformed reply is handled, not the
  // lookup.
  EXPECT_EQ(client.ReadResult(Key("1")), -1);
}

TEST_F(PosHostProgram, DumpDecodesGivAndPluRecords) {
  {
    PosHostProcess host({"--store", StorePath()});
    HostClient client(host.port());
    HostRecordBuffer giv =
        BuildGivRecord("4011,APPLE,APPLE LONG,1.99,70000,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,");
    // Only the first 256 bytes of each buffer are sent as the record; the host adds the trailer
    // itself.
    EXPECT_EQ(client.Write(std::string(reinterpret_cast<char*>(giv.data()), 256)), 5);
    HostRecordBuffer plu = BlankPluRecord(Key("123  "));
    EXPECT_EQ(client.Write(std::string(reinterpret_cast<char*>(plu.data()), 256)), 5);
  }
  // The dump runs as a separate invocation on the stopped host's file, with --raw adding the byte
  // listing that the hex check below relies on.
  const auto result = RunCommand(BinPath("pos-host") + " --dump " + StorePath() + " --raw");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string& out = result.out;
  EXPECT_NE(out.find("type 12  key \"124011        "), std::string::npos) << out;
  EXPECT_NE(out.find("Price 1           @118 199\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Tax               @200 4464\n"), std::string::npos) << out;
  EXPECT_NE(out.find("type 18  key \"18123                 \""), std::string::npos) << out;
  EXPECT_NE(out.find("Price 1           @122 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  0000  31 32 34 30"), std::string::npos) << out;
  // The count covers both records, so nothing else was stored.
  EXPECT_NE(out.find("2 records"), std::string::npos) << out;
}

TEST_F(PosHostProgram, RefusesAFileThatIsNotARecordJournal) {
  root.Write("host.records", "some other file that must not be touched");
  PosHostProcess host({"--store", StorePath()});
  EXPECT_FALSE(host.Started());
  // A host refused at start exits with status 1, not 0.
  EXPECT_EQ(host.Stop(SIGTERM), 1);
  EXPECT_NE(host.Errors().find("not a record journal"), std::string::npos) << host.Errors();
  // The foreign file must come back byte for byte, so refusing it must not truncate or rewrite it.
  EXPECT_EQ(root.Read("host.records"), "some other file that must not be touched");
}

}  // namespace
}  // namespace vexilo
