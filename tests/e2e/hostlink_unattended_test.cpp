// Unattended FDN, PRS and GIV runs of vexilo-import against pos-host on a
// free port of 127.0.0.1, handed to the importer in VEXILO_HOST_PORT. The
// host token is the dotted address itself (and the computer name too, so the
// store roots are local): nothing depends on how this machine resolves names
// or on what listens on its port 700.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "platform/writer_process.h"
#include "record_journal.h"
#include "support/hostlink_pos_host.h"
#include "support/link_timings.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::kTestImporter;
using testing::kTestLinkTimings;
using testing::kTestWaitBudgetSeconds;
using testing::PosHostProcess;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

std::string PluKeyOf(const std::string& code) {
  return "18" + code + std::string(20 - code.size(), ' ');
}

// A host record of `code` with a recognisable byte in every place after the
// key, and its trailer.
std::string PatternRecord(const std::string& code) {
  std::string record = PluKeyOf(code);
  for (std::size_t i = 22; i < 256; ++i) record += static_cast<char>((i * 5 + 1) & 0xFF);
  return record + std::string(2, '\0');
}

void PutU16At(std::string& s, std::size_t offset, std::uint16_t v) {
  PutU16(reinterpret_cast<std::uint8_t*>(s.data()) + offset, v);
}
void PutI32At(std::string& s, std::size_t offset, std::int32_t v) {
  PutI32(reinterpret_cast<std::uint8_t*>(s.data()) + offset, v);
}

class UnattendedHostRun : public ::testing::Test {
 protected:
  void SetUp() override { root.MakeStoreTree(); }

  std::string StorePath() const { return root.At("host.records"); }

  // Runs `vexilo-import 127.0.0.1 <kind>` with pos-host (given `hostArgs`)
  // answering on the port it names, and stops the host cleanly afterwards so
  // that its records are all in the journal. A host that answers late or not
  // at all is met by `program` vexilo-import-test, whose link has the tests'
  // short wait (kTestLinkTimings). How long the importer ran (without the
  // host's start and stop) is left in importerSeconds.
  ProgramResult Run(const std::string& kind, const std::vector<std::string>& hostArgs = {},
                    const std::string& program = "vexilo-import") {
    std::vector<std::string> arguments = {"--store", StorePath()};
    arguments.insert(arguments.end(), hostArgs.begin(), hostArgs.end());
    PosHostProcess host(arguments);
    if (!host.Started()) {
      ADD_FAILURE() << "pos-host did not start: " << host.Errors();
      return {};
    }
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = RunCommand("VEXILO_HOST_PORT=" + std::to_string(host.port()) +
                                            " " + Importer(kind, program));
    importerSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(host.Stop(SIGTERM), 0);
    hostErrors = host.Errors();
    return result;
  }

  // The same run with no host answering: the port is the root's closed one.
  ProgramResult RunWithoutHost(const std::string& kind) const { return RunCommand(Importer(kind)); }

  static std::string Importer(const std::string& kind,
                              const std::string& program = "vexilo-import") {
    return "'" + BinPath(program) + "' 127.0.0.1 " + kind;
  }

  std::map<std::string, std::string> HostRecords() {
    std::map<std::string, std::string> records;
    std::size_t dropped = 0;
    std::string error;
    EXPECT_TRUE(RecordJournal::Load(StorePath(), records, dropped, error)) << error;
    return records;
  }

  void Preload(const std::string& record) {
    RecordJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Open(StorePath(), error)) << error;
    ASSERT_TRUE(journal.Put(record, error)) << error;
  }

  // The file FDN_Maintenance.001 of one PLU row (code 123), waiting in
  // Inbound; its content.
  std::string WaitingOneRowFdn() {
    const std::string content =
        "PLU #,ShortDescr,Long Description,Price 1\r\n"
        "123,COLA,Cola 12 oz can,1.25,\r\n";
    root.Write("C/Store/Inbound/FDN_Maintenance.001", content);
    return content;
  }

  // The run said that the row of WaitingOneRowFdn did not reach the host,
  // and the file waits in Inbound as it was.
  void ExpectTheRowNotAppliedAndTheFileWaiting(const ProgramResult& result,
                                               const std::string& content) {
    EXPECT_NE(result.err.find("1 of 1 PLU records were not written to the host from file "
                              "[C:\\Store\\Inbound\\FDN_Maintenance.001]"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(root.Read("C/Store/Inbound/FDN_Maintenance.001"), content);
  }

  TempRoot root{"127.0.0.1"};
  std::string hostErrors;      // what the last host run wrote to standard error
  double importerSeconds = 0;  // how long the importer of the last host run ran
};

TEST_F(UnattendedHostRun, FdnFileIsMergedArchivedAndConsumed) {
  // The host holds 123 already; 4567 is new to it.
  const std::string held = PatternRecord("123  ");
  Preload(held);
  const std::string content =
      "PLU #,ShortDescr,Long Description,Price 1,Price 2,Tax,Class,Call,Dept,Catg\r\n"
      "123,COLA,Cola 12 oz~ can,1.25,2.50,1,2,3,4,5,,,,,,,,,,,,\r\n"
      "4567,CHIPS,Potato chips,0.99,,,,,,,\r\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.001", content);

  const ProgramResult result = Run("FDN");
  ASSERT_EQ(result.exitStatus, 0) << result.err << hostErrors;
  EXPECT_EQ(result.err, "");

  const auto records = HostRecords();
  ASSERT_EQ(records.size(), 2u);

  std::string merged = held;
  merged.replace(22, 24, "Cola 12 oz, can" + std::string(9, ' '));
  merged.replace(46, 12, "COLA" + std::string(8, ' '));
  for (std::size_t offset :
       {70, 72, 74, 78, 82, 84, 86, 88, 90, 92, 94, 96, 98, 100, 102, 108, 110, 112, 114, 116}) {
    PutU16At(merged, offset, 0);
  }
  for (std::size_t offset : {122, 126, 130, 134, 138, 142, 146, 150, 154, 158})
    PutI32At(merged, offset, 0);
  PutI32At(merged, 122, 125);
  PutI32At(merged, 126, 250);
  PutU16At(merged, 82, 1);
  PutU16At(merged, 74, 2);
  PutU16At(merged, 84, 3);
  PutU16At(merged, 72, 4);
  PutU16At(merged, 70, 5);
  EXPECT_EQ(records.at(PluKeyOf("123  ")), merged);

  std::string created = PluKeyOf("4567 ") + "Potato chips" + std::string(12, ' ') + "CHIPS" +
                        std::string(19, ' ') + std::string(188, '\0');
  PutI32At(created, 122, 99);
  EXPECT_EQ(records.at(PluKeyOf("4567 ")), created);

  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.csv"), content);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.000"), content);
  EXPECT_EQ(root.Read("C/Store/ALLmnt/FDN_Maintenance.csv"), content);
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
}

// Two runs started together on one store, with the host up: every FDN, PRS
// and GIV file is applied by one of them only, and each family holds each
// file once, the newest as generation 000.
TEST_F(UnattendedHostRun, TwoRunsAtOnceApplyEachFileOnce) {
  const std::string header = "PLU #,ShortDescr,Long Description,Price 1\r\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.001", header + "1234,COLA,Cola can,1.25,\r\n");
  root.Write("C/Store/Inbound/FDN_Maintenance.002", header + "1234,COLA,Cola can,1.49,\r\n");
  root.Write("C/Store/Inbound/PRS_BIN.001", "14" + std::string(254, 'a'));
  root.Write("C/Store/Inbound/PRS_BIN.002", "23" + std::string(254, 'b'));
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             "SKU,Short,Long,Price\r\n4011,APPL,APPLES,1.990,0,345,0,0,12,0,0,0,0,FARM,\r\n");
  PosHostProcess host({"--store", StorePath()});
  ASSERT_TRUE(host.Started()) << host.Errors();
  const std::string run =
      "VEXILO_HOST_PORT=" + std::to_string(host.port()) + " " + Importer("FDN PRS GIV");
  const ProgramResult both =
      RunCommand("(" + run + " & " + run + "; s=$?; wait $!; echo \"status $s $?\")");
  EXPECT_EQ(host.Stop(SIGTERM), 0);
  EXPECT_NE(both.out.find("status 0 0"), std::string::npos) << both.out << both.err;
  for (const char* summary : {"FDN FDN_Maintenance.001", "FDN FDN_Maintenance.002",
                              "PRS PRS_BIN.001", "PRS PRS_BIN.002", "GIV GIV_Maintenance.001"}) {
    std::size_t lines = 0;
    for (std::size_t at = both.out.find(summary); at != std::string::npos;
         at = both.out.find(summary, at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << summary << "\n" << both.out;
  }
  for (const char* family : {"C/Store/PLUmnt/FDN_Maintenance.", "C/Store/BINmnt/PRS_BIN.",
                             "C/Store/GIVmnt/GIV_Maintenance."}) {
    EXPECT_TRUE(root.Exists(std::string(family) + "000")) << family;
  }
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.002"));
  EXPECT_FALSE(root.Exists("C/Store/BINmnt/PRS_BIN.002"));
  EXPECT_FALSE(root.Exists("C/Store/GIVmnt/GIV_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.000"), "23" + std::string(254, 'b'));
}

TEST_F(UnattendedHostRun, PrsFileIsSentKeptAsNewestGenerationAndConsumed) {
  auto preset = [](const std::string& type, char fill) {
    return type + std::string(20, fill) + std::string(234, fill);
  };
  const std::string content = preset("14", 'a') + preset("23", 'b') + preset("15", 'c');
  root.Write("C/Store/Inbound/PRS_BIN.001", content);
  for (const char* g : {"000", "001", "002"})
    root.Write(std::string("C/Store/BINmnt/PRS_BIN.") + g, g);

  const ProgramResult result = Run("PRS");
  ASSERT_EQ(result.exitStatus, 0) << result.err << hostErrors;

  const auto records = HostRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.at("14" + std::string(20, 'a')), preset("14", 'a') + std::string(2, '\0'));
  EXPECT_EQ(records.at("23" + std::string(20, 'b')), preset("23", 'b') + std::string(2, '\0'));
  EXPECT_EQ(root.Read("C/Store/ALLmnt/PRS_BIN.000"), content);
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.000"), content);
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.001"), "000");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.002"), "001");
  EXPECT_EQ(root.Read("C/Store/BINmnt/PRS_BIN.003"), "002");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/PRS_BIN.001"));
}

TEST_F(UnattendedHostRun, GivFileIsWrittenWholeArchivedAndConsumed) {
  root.Write("C/Store/Inbound/GIV_Maintenance.001",
             "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref\n"
             "4011,APPLE,APPLE,1.99,70000,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n"
             "4012,PEAR,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n");

  const ProgramResult result = Run("GIV");
  ASSERT_EQ(result.exitStatus, 0) << result.err << hostErrors;

  const std::string background =
      "1200" + std::string(114, ' ') + std::string(76, '\0') + "  " + std::string(60, '\0');
  std::string apple = background;
  apple.replace(2, 12, "4011" + std::string(8, ' '));
  apple.replace(22, 24, "APPLE" + std::string(19, ' '));
  apple.replace(94, 12, "APPLE" + std::string(7, ' '));
  PutI32At(apple, 118, 199);
  PutU16At(apple, 200, 4464);
  std::string pear = background;
  pear.replace(2, 12, "4012" + std::string(8, ' '));
  pear.replace(94, 12, "PEAR" + std::string(8, ' '));

  const auto records = HostRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records.at(apple.substr(0, 22)), apple + std::string(2, '\0'));
  EXPECT_EQ(records.at(pear.substr(0, 22)), pear + std::string(2, '\0'));
  EXPECT_FALSE(root.Exists("C/Store/Inbound/GIV_Maintenance.001"));
  // Nothing leaves Inbound without a copy: the GIVmnt family keeps it.
  EXPECT_TRUE(root.Exists("C/Store/GIVmnt/GIV_Maintenance.000"));
  EXPECT_TRUE(root.Exists("C/Store/GIVmnt/GIV_Maintenance.csv"));
}

TEST_F(UnattendedHostRun, FdnFileOfWhichNoRowReachedTheHostStaysWaitingUnarchived) {
  const std::string content = WaitingOneRowFdn();

  // The host answers the first read and then drops the connection.
  const ProgramResult result = Run("FDN", {"--close-after", "1"});
  EXPECT_EQ(result.exitStatus, 1);
  ExpectTheRowNotAppliedAndTheFileWaiting(result, content);
  EXPECT_TRUE(std::filesystem::is_empty(root.At("C/Store/PLUmnt")));
  EXPECT_TRUE(std::filesystem::is_empty(root.At("C/Store/ALLmnt")));
  EXPECT_TRUE(HostRecords().empty());
}

// A host that cannot make a write durable closes the connection instead of
// answering it: the importer counts the row as not applied and the file stays
// waiting, while the host still holds the record as it was.
TEST_F(UnattendedHostRun, FdnRowTheHostCouldNotSyncIsNotAppliedAndTheFileWaits) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  const std::string held = PluKeyOf("123  ") + std::string(234, 'h') + std::string(2, '\0');
  Preload(held);
  const std::string content = WaitingOneRowFdn();

  PosHostProcess host({"--store", StorePath()},
                      {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fdatasync", "-e",
                       "inject=fdatasync:error=EIO"});
  ASSERT_TRUE(host.Started()) << host.Errors();
  const ProgramResult result =
      RunCommand("VEXILO_HOST_PORT=" + std::to_string(host.port()) + " " + Importer("FDN"));
  EXPECT_EQ(host.Stop(SIGTERM), 0) << host.Errors();
  EXPECT_NE(host.Errors().find("NOT stored"), std::string::npos) << host.Errors();

  EXPECT_EQ(result.exitStatus, 1) << result.err;
  ExpectTheRowNotAppliedAndTheFileWaiting(result, content);
  EXPECT_TRUE(std::filesystem::is_empty(root.At("C/Store/PLUmnt")));
  EXPECT_TRUE(std::filesystem::is_empty(root.At("C/Store/ALLmnt")));
  const auto records = HostRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at(PluKeyOf("123  ")), held);
}

// The link fails in the middle of .001: .001 stays waiting (whole files or
// nothing) and .002 waits behind it, so the host never ends with .001's
// older price over .002's. The next run applies .001, then .002.
TEST_F(UnattendedHostRun, LinkFailingInTheMiddleKeepsTheFileAndItsSuccessorsForTheNextRunInOrder) {
  const std::string header = "PLU #,ShortDescr,Long Description,Price 1\r\n";
  const std::string older =
      header + "1234,COLA,Cola can,1.25,\r\n" + "5678,CHIPS,Potato chips,2.00,\r\n";
  const std::string newer = header + "1234,COLA,Cola can,1.49,\r\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.001", older);
  root.Write("C/Store/Inbound/FDN_Maintenance.002", newer);

  // A new record takes four requests (read, blank write, read, write): the
  // connection closes after the first row of .001.
  const ProgramResult broken = Run("FDN", {"--close-after", "5"});
  EXPECT_EQ(broken.exitStatus, 1) << broken.err;
  EXPECT_NE(broken.err.find("1 of 2 PLU records not applied"), std::string::npos) << broken.err;
  EXPECT_NE(broken.err.find("FDN_Maintenance.002 (waiting behind FDN_Maintenance.001)"),
            std::string::npos)
      << broken.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/FDN_Maintenance.001"), older);
  EXPECT_EQ(root.Read("C/Store/Inbound/FDN_Maintenance.002"), newer);
  EXPECT_FALSE(root.Exists("C/Store/PLUmnt/FDN_Maintenance.000"));

  const ProgramResult mended = Run("FDN");
  EXPECT_EQ(mended.exitStatus, 0) << mended.err << hostErrors;
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.002"));
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.000"), newer);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.001"), older);
  const auto records = HostRecords();
  ASSERT_EQ(records.count(PluKeyOf("1234 ")), 1u);
  EXPECT_EQ(
      GetI32(reinterpret_cast<const std::uint8_t*>(records.at(PluKeyOf("1234 ")).data()) + 122),
      149);
}

TEST_F(UnattendedHostRun, FdnFileWithoutAnyPluNumberIsArchivedAndConsumedAsNothingToApply) {
  // Codes with a leading zero or a letter are skipped by the rules: no
  // failure, nothing to apply. The file is kept in the family and consumed,
  // so it holds back nothing after it.
  const std::string content =
      "PLU #,ShortDescr,Long Description,Price 1\r\n"
      "0123,COLA,Cola 12 oz can,1.25,\r\n"
      "A12,DIET,Diet cola can,1.25,\r\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.001", content);

  const ProgramResult result = Run("FDN");
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("FDN FDN_Maintenance.001: 0 records applied"), std::string::npos)
      << result.out;
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.000"), content);
  EXPECT_TRUE(HostRecords().empty());
}

struct LinkDownCase {
  const char* kind;
  const char* file;
};

class UnattendedLinkDown : public UnattendedHostRun,
                           public ::testing::WithParamInterface<LinkDownCase> {};

TEST_P(UnattendedLinkDown, NothingIsSentCopiedOrDeletedAndTheRunFails) {
  const std::string waiting = std::string("C/Store/Inbound/") + GetParam().file;
  const std::string content = std::string(GetParam().kind) == "PRS"
                                  ? "14" + std::string(254, 'p')
                                  : "HEADER LINE OF THIRTY CHARACTERS OR MORE\n1234,NAME,LONG "
                                    "NAME,1.00,,,,,,,,,,,,,,,,,,,,\n";
  root.Write(waiting, content);

  const ProgramResult result = RunWithoutHost(GetParam().kind);
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_NE(result.err, "");
  EXPECT_EQ(root.Read(waiting), content);
  for (const char* dir : {"C/Store/PLUmnt", "C/Store/BINmnt", "C/Store/ALLmnt", "C/Store/GIVmnt"}) {
    EXPECT_TRUE(std::filesystem::is_empty(root.At(dir))) << dir;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnattendedLinkDown,
                         ::testing::Values(LinkDownCase{"FDN", "FDN_Maintenance.001"},
                                           LinkDownCase{"PRS", "PRS_BIN.001"},
                                           LinkDownCase{"GIV", "GIV_Maintenance.001"}),
                         [](const auto& tpi) { return std::string(tpi.param.kind); });

TEST_F(UnattendedHostRun, SilentHostCostsOneWaitPerExchangeAndKeepsTheFile) {
  const std::string content =
      "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref\n"
      "4011,APPLE,APPLE,1.99,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n";
  root.Write("C/Store/Inbound/GIV_Maintenance.001", content);

  const ProgramResult result = Run("GIV", {"--silent"}, kTestImporter);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("1 of 1 GIV records were not written to the host from file "
                            "[C:\\Store\\Inbound\\GIV_Maintenance.001]"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/GIV_Maintenance.001"), content);
  EXPECT_TRUE(HostRecords().empty());
}

// A GIV file that another process is still writing is not sent, not
// begun in the applied journal and not consumed: it waits, and says why.
TEST_F(UnattendedHostRun, GivFileStillBeingWrittenIsNeitherSentNorBegun) {
  const std::string content =
      "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref\n"
      "4011,APPLE,APPLE,1.99,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n";
  root.Write("C/Store/Inbound/GIV_Maintenance.001", content);
  ProgramResult result;
  {
    platform::OtherProcessHolding writer(root.At("C/Store/Inbound/GIV_Maintenance.001"),
                                         O_WRONLY | O_APPEND);
    ASSERT_TRUE(writer.opened());
    result = Run("GIV");
  }
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("GIV_Maintenance.001 (still being written)"), std::string::npos)
      << result.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/GIV_Maintenance.001"), content);
  EXPECT_TRUE(HostRecords().empty());
  const std::string journal = root.Exists("C/Store/vexilo-journal.jsonl")
                                  ? root.Read("C/Store/vexilo-journal.jsonl")
                                  : std::string();
  EXPECT_EQ(journal.find("\"begin\""), std::string::npos) << journal;
}

// A host that answers each request 350 ms after the link stopped waiting
// (the program's 4.95 s budget, here the tests' short one): the record it
// holds is never overwritten with a blank, the row is not applied and the
// file stays for the next run.
TEST_F(UnattendedHostRun, LateHostKeepsItsRecordAndTheFileWaits) {
  const std::string held = PatternRecord("123  ");
  Preload(held);
  const std::string content = WaitingOneRowFdn();

  const ProgramResult result = Run(
      "FDN", {"--delay-ms", std::to_string(kTestLinkTimings.waitBudgetMs + 350)}, kTestImporter);
  EXPECT_EQ(result.exitStatus, 1);
  ExpectTheRowNotAppliedAndTheFileWaiting(result, content);
  const auto records = HostRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.at(PluKeyOf("123  ")), held);
}

// A host that takes connections and never answers: the FDN file costs two
// waits (one per connection), not three per row, and GIV, the next kind
// needing the host, leaves its file waiting without trying at all.
TEST_F(UnattendedHostRun, SilentHostCostsTwoWaitsPerRunAndLaterKindsWaitForTheNextRun) {
  std::string fdn = "PLU #,ShortDescr,Long Description,Price 1\r\n";
  for (int i = 0; i < 1000; ++i) fdn += std::to_string(1000 + i) + ",ITEM,Item,1.00,\r\n";
  const std::string giv =
      "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref\n"
      "4011,APPLE,APPLE,1.99,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.001", fdn);
  root.Write("C/Store/Inbound/GIV_Maintenance.001", giv);

  const ProgramResult result = Run("FDN GIV", {"--silent", "--verbose"}, kTestImporter);
  EXPECT_EQ(result.exitStatus, 1);
  // Under four waits (as 20 s was of the program's 4.95 s budget): two more,
  // or three per row, would pass it.
  EXPECT_LT(importerSeconds, 4 * kTestWaitBudgetSeconds) << "a silent host held the run";
  EXPECT_NE(result.err.find("1000 of 1000 PLU records were not written to the host from file "
                            "[C:\\Store\\Inbound\\FDN_Maintenance.001]"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("host link to 127.0.0.1 lost: GIV files not applied"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("GIV_Maintenance.001 (host link lost)"), std::string::npos)
      << result.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/FDN_Maintenance.001"), fdn);
  EXPECT_EQ(root.Read("C/Store/Inbound/GIV_Maintenance.001"), giv);
  EXPECT_TRUE(HostRecords().empty());
}

}  // namespace
}  // namespace vexilo
