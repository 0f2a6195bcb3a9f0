// A service stop (SIGTERM) or Ctrl-C (SIGINT) during an unattended run: the
// file in hand is finished whole (posted or merged, archived, consumed,
// journalled), no other file is started, the run says what it left and ends
// with 1, or 0 when nothing was left. The signal comes while a file is in
// hand: a stock tool that waits until the test lets it go, or a host that
// answers late.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "record_journal.h"
#include "support/background_run.h"
#include "support/hostlink_pos_host.h"
#include "support/link_timings.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BackgroundRun;
using testing::BinPath;
using testing::ProgramResult;
using testing::TempRoot;
using testing::WaitUntil;

constexpr const char* kHeader =
    "Item,Description,Location,PurcUnits,InvUnits,MenuUnits,P2I,I2M,Price,Vendor,Day,ROP,ROQ,"
    "MOQ\r\n";

// An FDS file of one item, `item`.
std::string FdsFile(const std::string& item) {
  return kHeader + item + ",Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n";
}

// The journal's events of `file`, in order.
std::vector<std::string> EventsOf(const TempRoot& root, const std::string& file) {
  std::vector<std::string> events;
  std::istringstream lines(root.Read("C/Store/vexilo-journal.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_object() && event.value("file", "") == file)
      events.push_back(event.value("event", ""));
  }
  return events;
}

// The importer on the root's store ("AB": the local store), in the
// background; the stock tool is the one in C/POS.
std::string Importer(const TempRoot& root, const std::string& kinds,
                     const std::string& environment = "") {
  return "cd '" + root.path() + "' && exec env PATH=/usr/bin:/bin VEXILO_FDS_PAUSE_MS=0 " +
         environment + " '" + BinPath("vexilo-import") + "' AB " + kinds;
}

const char* Name(int signal) { return signal == SIGTERM ? "SIGTERM" : "SIGINT"; }

// Sends `signal` once the tool holds the first file, waits until the
// importer has taken note of it, then lets the tool end.
ProgramResult StopWhileTheToolPosts(const TempRoot& root, BackgroundRun& run, int signal) {
  EXPECT_TRUE(WaitUntil([&] { return root.Exists("C/POS/started"); })) << "the tool never started";
  run.Signal(signal);
  EXPECT_TRUE(WaitUntil([&] { return !run.Pending(signal); }));
  root.Write("C/POS/release", "");
  return run.Wait();
}

TEST(CleanStop, TheFileInHandIsFinishedAndNoOtherIsStarted) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(Name(signal));
    TempRoot root;
    root.MakeStoreTree();
    testing::WriteHeldStockTool(root);
    for (const char* n : {"1", "2", "3"})
      root.Write(std::string("C/Store/Inbound/FDS_Maintenance.00") + n,
                 FdsFile(n + std::string("00")));
    const std::string giv =
        "SKU,Short,Long,Price\r\n4011,APPL,APPLES,1.990,0,345,0,0,12,0,0,0,0,FARM,\r\n";
    root.Write("C/Store/Inbound/GIV_Maintenance.001", giv);

    BackgroundRun run(Importer(root, "FDS PLM"));
    const ProgramResult r = StopWhileTheToolPosts(root, run, signal);

    EXPECT_EQ(r.exitStatus, 1) << r.err;
    const std::string name = Name(signal);
    EXPECT_NE(r.err.find("stopped by " + name + ": 3 of 4 files not taken\n"), std::string::npos)
        << r.err;
    for (const char* left : {"FDS_Maintenance.002", "FDS_Maintenance.003", "GIV_Maintenance.001"}) {
      EXPECT_NE(r.err.find(std::string("left waiting: C:\\Store\\Inbound\\") + left +
                           " (not taken: the run was stopped by " + name + ")"),
                std::string::npos)
          << r.err;
    }
    // The file in hand: posted once, archived, consumed, journalled.
    EXPECT_EQ(root.Read("C/POS/posted"), FdsFile("100").substr(std::string(kHeader).size()));
    EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), FdsFile("100"));
    EXPECT_FALSE(root.Exists("C/Store/Inbound/FDS_Maintenance.001"));
    ASSERT_FALSE(EventsOf(root, "FDS_Maintenance.001").empty());
    EXPECT_EQ(EventsOf(root, "FDS_Maintenance.001").back(), "consumed");
    // Nothing else was started.
    EXPECT_EQ(root.Read("C/Store/Inbound/FDS_Maintenance.002"), FdsFile("200"));
    EXPECT_EQ(root.Read("C/Store/Inbound/FDS_Maintenance.003"), FdsFile("300"));
    EXPECT_EQ(root.Read("C/Store/Inbound/GIV_Maintenance.001"), giv);
    EXPECT_TRUE(EventsOf(root, "FDS_Maintenance.002").empty());
    EXPECT_TRUE(EventsOf(root, "GIV_Maintenance.001").empty());
    EXPECT_FALSE(root.Exists("C/POS/hostchng.dat"));
    EXPECT_FALSE(root.Exists("C/Store/PLMmnt/GIV_Maintenance.000"));
  }
}

// A stop that comes while the last waiting file is in hand leaves nothing:
// the run says so and ends as if it had not been stopped.
TEST(CleanStop, AStopThatLeavesNothingEndsWithZero) {
  TempRoot root;
  root.MakeStoreTree();
  testing::WriteHeldStockTool(root);
  root.Write("C/Store/Inbound/FDS_Maintenance.001", FdsFile("100"));
  BackgroundRun run(Importer(root, "FDS"));
  const ProgramResult r = StopWhileTheToolPosts(root, run, SIGTERM);
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.err, "stopped by SIGTERM: no file was left to take\n");
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDS_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"), FdsFile("100"));
}

// A run waiting for another run's lock stops waiting at once: nothing is
// taken, and what waits is reported as not taken.
TEST(CleanStop, AStopEndsTheWaitForTheStoresLock) {
  TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/FDS_Maintenance.001", FdsFile("100"));
  platform::FileLock otherRun;
  ASSERT_EQ(otherRun.Acquire("C:\\Store\\vexilo.lock", 0), platform::FileLock::Status::Locked);
  BackgroundRun run(Importer(root, "FDS", "VEXILO_LOCK_WAIT_MS=60000"));
  ASSERT_TRUE(WaitUntil([&] { return run.Catches(SIGTERM); }));
  run.Signal(SIGTERM);
  const ProgramResult r = run.Wait(3000);
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(
      r.err.find("stopped by SIGTERM while waiting for the store's lock: 1 of 1 files not taken\n"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(root.Read("C/Store/Inbound/FDS_Maintenance.001"), FdsFile("100"));
}

// A stop during a host exchange: the wait for the host's reply goes on
// through the interruption, every record of the file in hand reaches the
// host, the file is consumed, and the next file is not started.
TEST(CleanStop, AHostExchangeGoesOnThroughTheSignal) {
  TempRoot root("127.0.0.1");
  root.MakeStoreTree();
  const std::string header = "PLU #,ShortDescr,Long Description,Price 1\r\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.001", header +
                                                        "101,COLA,Cola 12 oz can,1.25,\r\n"
                                                        "102,TEA,Tea 8 oz cup,1.10,\r\n"
                                                        "103,MILK,Milk 1 pint,0.90,\r\n");
  const std::string second = header + "201,SODA,Soda 12 oz can,1.25,\r\n";
  root.Write("C/Store/Inbound/FDN_Maintenance.002", second);
  const std::string records = root.At("host.records");
  testing::PosHostProcess host({"--store", records, "--delay-ms", "100", "--verbose"});
  ASSERT_TRUE(host.Started()) << host.Errors();

  BackgroundRun run("cd '" + root.path() +
                    "' && exec env VEXILO_HOST_PORT=" + std::to_string(host.port()) + " '" +
                    BinPath(testing::kTestImporter) + "' 127.0.0.1 FDN");
  // The first request is in: its reply comes 100 ms later.
  ASSERT_TRUE(WaitUntil([&] { return host.Errors().find("pos-host: read") != std::string::npos; }))
      << host.Errors();
  run.Signal(SIGTERM);
  const ProgramResult r = run.Wait();
  EXPECT_EQ(host.Stop(SIGTERM), 0);

  EXPECT_EQ(r.exitStatus, 1) << r.err;
  EXPECT_NE(r.err.find("stopped by SIGTERM: 1 of 2 files not taken\n"), std::string::npos) << r.err;
  std::map<std::string, std::string> held;
  std::size_t dropped = 0;
  std::string error;
  ASSERT_TRUE(RecordJournal::Load(records, held, dropped, error)) << error;
  for (const char* code : {"101  ", "102  ", "103  "})
    EXPECT_EQ(held.count("18" + std::string(code) + std::string(15, ' ')), 1u) << code;
  EXPECT_EQ(held.size(), 3u) << "no record of the second file";
  EXPECT_FALSE(root.Exists("C/Store/Inbound/FDN_Maintenance.001"));
  EXPECT_EQ(root.Read("C/Store/Inbound/FDN_Maintenance.002"), second);
}

}  // namespace
}  // namespace vexilo
