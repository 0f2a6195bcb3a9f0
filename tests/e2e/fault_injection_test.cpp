// Faults at syscall boundaries: an unattended run whose file operations fail
// (injected I/O errors) or that is killed between two syscalls never loses a
// file, and the next run, undisturbed, finishes every one, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "record_journal.h"
#include "support/hostlink_pos_host.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::RunCommand;
using testing::TempRoot;

// Each waiting file, and where its kind keeps it once consumed.
const std::map<std::string, std::string>& Kept() {
  static const std::map<std::string, std::string> kept = {
      {"C/Store/Inbound/TOOL.EXE", "C/Store/EXEmnt/TOOL.EXE"},
      {"C/Store/Inbound/GIV_Maintenance.001", "C/Store/PLMmnt/GIV_Maintenance.000"},
      {"C/Store/Inbound/FDS_Maintenance.001", "C/Store/FDSmnt/FDS_Maintenance."},
      {"C/Store/Inbound/FDS_Maintenance.002", "C/Store/FDSmnt/FDS_Maintenance."},
  };
  return kept;
}

const std::map<std::string, std::string>& Contents() {
  static const std::map<std::string, std::string> contents = {
      {"C/Store/Inbound/TOOL.EXE", "#!/bin/sh\necho tool\n"},
      {"C/Store/Inbound/GIV_Maintenance.001",
       "SKU,Short,Long,Price\r\n4011,APPL,APPLES,1.990,0,345,0,0,12,0,0,0,0,FARM,\r\n"},
      {"C/Store/Inbound/FDS_Maintenance.001", "Item #,Description,Location,PurcUnits\r\n"},
      {"C/Store/Inbound/FDS_Maintenance.002", "Item #,Description,Location,PurcUnits,InvUnits\r\n"},
  };
  return contents;
}

constexpr const char* kSyscalls[] = {"openat", "write",  "fsync",          "fdatasync",
                                     "rename", "unlink", "copy_file_range"};

class FaultInjection : public ::testing::TestWithParam<std::string> {
 protected:
  // The importer on `root` under strace with `straceOptions`.
  static std::string Traced(const TempRoot& root, const std::string& straceOptions) {
    return "cd '" + root.path() + "' && strace -f -qq " + straceOptions + " -E VEXILO_ROOT='" +
           root.path() + "' -E VEXILO_COMPUTERNAME=localhost -E VEXILO_HOST_PORT=" +
           std::string(std::getenv("VEXILO_HOST_PORT")) + " '" + BinPath("vexilo-import") +
           "' localhost EXE FDS PLM";
  }
  static std::string Importer(const TempRoot& root) {
    return "cd '" + root.path() + "' && VEXILO_ROOT='" + root.path() +
           "' VEXILO_COMPUTERNAME=localhost '" + BinPath("vexilo-import") +
           "' localhost EXE FDS PLM";
  }
  static void Prepare(const TempRoot& root) {
    root.MakeStoreTree();
    root.MakeDirs("C/POS");
    for (const auto& [path, content] : Contents()) root.Write(path, content);
  }

  // How often an undisturbed run makes each syscall: the boundaries to try.
  static std::map<std::string, int> Counts() {
    TempRoot root;
    Prepare(root);
    const std::string trace = root.At("syscalls.trace");
    std::string names;
    for (const char* syscall : kSyscalls) names += std::string(names.empty() ? "" : ",") + syscall;
    RunCommand(Traced(root, "-o '" + trace + "' -e trace=" + names));
    std::map<std::string, int> counts;
    const std::string lines = root.Read("syscalls.trace");
    for (const char* syscall : kSyscalls) {
      const std::string call = std::string(" ") + syscall + "(";
      for (std::size_t at = lines.find(call); at != std::string::npos;
           at = lines.find(call, at + 1))
        ++counts[syscall];
    }
    return counts;
  }

  // Whether `kept` (a file, or a family's stem ending in a dot) holds
  // `content` whole.
  static bool Holds(const TempRoot& root, const std::string& kept, const std::string& content) {
    if (kept.back() != '.') return root.Exists(kept) && root.Read(kept) == content;
    for (const char* generation : {"000", "001", "002"}) {
      if (root.Exists(kept + generation) && root.Read(kept + generation) == content) return true;
    }
    return false;
  }

  // No file is lost: each is still waiting whole, or kept whole.
  static void ExpectNothingLost(const TempRoot& root, const std::string& when) {
    for (const auto& [waiting, kept] : Kept()) {
      const std::string& content = Contents().at(waiting);
      const bool stillWaiting = root.Exists(waiting) && root.Read(waiting) == content;
      const bool safelyKept = Holds(root, kept, content);
      EXPECT_TRUE(stillWaiting || safelyKept) << waiting << " lost " << when;
      if (root.Exists(waiting)) {
        EXPECT_EQ(root.Read(waiting), content) << waiting << " changed " << when;
      }
    }
  }
};

TEST_P(FaultInjection, NoFileIsLostAndTheNextRunFinishesEveryOne) {
  if (::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string& fault = GetParam();  // error=EIO or signal=KILL
  const std::map<std::string, int> counts = Counts();
  ASSERT_GT(counts.count("rename"), 0u) << "the undisturbed run was not traced";
  for (const auto& [syscall, count] : counts) {
    // At most a dozen boundaries of each syscall, spread over the run.
    const int step = std::max(1, count / 12);
    for (int when = 1; when <= count; when += step) {
      const std::string at = syscall + " #" + std::to_string(when) + " of " + std::to_string(count);
      TempRoot root;
      Prepare(root);
      RunCommand(Traced(root, "-o /dev/null -e trace=" + syscall + " -e inject=" + syscall + ":" +
                                  fault + ":when=" + std::to_string(when)));
      ExpectNothingLost(root, "after a fault at " + at);

      const auto clean = RunCommand(Importer(root));
      EXPECT_EQ(clean.exitStatus, 0) << at << ": " << clean.err;
      ExpectNothingLost(root, "after the next run, " + at);
      for (const auto& [waiting, kept] : Kept()) {
        EXPECT_FALSE(root.Exists(waiting)) << waiting << " still waiting after " << at;
      }
      // In order: .001 before .002, so .002 is the newest generation.
      EXPECT_EQ(root.Read("C/Store/FDSmnt/FDS_Maintenance.000"),
                Contents().at("C/Store/Inbound/FDS_Maintenance.002"))
          << "out of order after " << at;
    }
  }
}

// The kinds that write to the host, with a real pos-host: a file that left
// Inbound was applied whole (every record of it is on the host) and kept.
TEST_P(FaultInjection, HostKindsAreConsumedOnlyWhenWholeOnTheHost) {
  if (::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  const std::string& fault = GetParam();
  const std::string plu =
      "PLU #,ShortDescr,Long Description,Price 1\r\n1234,COLA,Cola "
      "can,1.25,\r\n5678,CHIPS,Chips,2.00,\r\n";
  const std::string preset = "14" + std::string(254, 'p');
  const std::string giv =
      "SKU,Short,Long,Price\r\n4011,APPL,APPLES,1.990,0,345,0,0,12,0,0,0,0,FARM,\r\n";
  struct File {
    std::string waiting, family, content;
    std::vector<std::string> keys;  // the host records it makes
  };
  const std::vector<File> files = {
      {"C/Store/Inbound/FDN_Maintenance.001",
       "C/Store/PLUmnt/FDN_Maintenance.",
       plu,
       {"181234                ", "185678                "}},
      {"C/Store/Inbound/PRS_BIN.001", "C/Store/BINmnt/PRS_BIN.", preset, {preset.substr(0, 22)}},
      {"C/Store/Inbound/GIV_Maintenance.001",
       "C/Store/GIVmnt/GIV_Maintenance.",
       giv,
       {"124011                "}},
  };
  const auto run = [](const TempRoot& root, int port, const std::string& strace) {
    const std::string env =
        "VEXILO_ROOT='" + root.path() +
        "' VEXILO_COMPUTERNAME=localhost VEXILO_HOST_PORT=" + std::to_string(port);
    const std::string importer = "'" + BinPath("vexilo-import") + "' localhost FDN PRS GIV";
    return RunCommand(
        "cd '" + root.path() + "' && " +
        (strace.empty() ? env + " " + importer
                        : "strace -f -qq -o /dev/null " + strace + " env " + env + " " + importer));
  };
  for (const char* syscall : {"fsync", "fdatasync", "rename", "unlink", "copy_file_range"}) {
    for (int when = 1; when <= 8; when += 1) {
      const std::string at = std::string(syscall) + " #" + std::to_string(when);
      TempRoot root;
      root.MakeStoreTree();
      for (const File& f : files) root.Write(f.waiting, f.content);
      const std::string store = root.At("host.records");
      testing::PosHostProcess host({"--store", store});
      ASSERT_TRUE(host.Started()) << host.Errors();
      // env is traced too, but makes none of these calls.
      run(root, host.port(),
          "-e trace=" + std::string(syscall) + " -e inject=" + syscall + ":" + fault +
              ":when=" + std::to_string(when));
      const auto hostHas = [&](const File& f) {
        std::map<std::string, std::string> records;
        std::size_t dropped = 0;
        std::string error;
        RecordJournal::Load(store, records, dropped, error);
        for (const std::string& key : f.keys) {
          if (records.count(key) == 0) return false;
        }
        return true;
      };
      for (const File& f : files) {
        if (root.Exists(f.waiting)) {
          EXPECT_EQ(root.Read(f.waiting), f.content) << f.waiting << " changed after " << at;
          continue;
        }
        EXPECT_TRUE(hostHas(f)) << f.waiting << " consumed but not whole on the host after " << at;
        EXPECT_TRUE(root.Exists(f.family + "000") && root.Read(f.family + "000") == f.content)
            << f.waiting << " consumed without its copy after " << at;
      }
      const auto clean = run(root, host.port(), "");
      EXPECT_EQ(clean.exitStatus, 0) << at << ": " << clean.err;
      for (const File& f : files) {
        EXPECT_FALSE(root.Exists(f.waiting)) << f.waiting << " still waiting after " << at;
        EXPECT_TRUE(hostHas(f)) << f.waiting << " not on the host after " << at;
      }
      host.Stop(SIGTERM);
    }
  }
}

// A power cut keeps what was synced, in no particular order otherwise: a
// consumed file's deletion is made durable (its directory synced) before the
// journal line that calls it consumed, or the file could come back after the
// journal had let it go, and be applied a second time.
TEST(DurableOrder, AConsumedFileIsDurablyGoneBeforeTheJournalSaysSo) {
  if (::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  TempRoot root;
  root.MakeStoreTree();
  root.MakeDirs("C/POS");
  root.Write("C/Store/Inbound/TOOL.EXE", "#!/bin/sh\necho tool\n");
  const std::string trace = root.At("order.trace");
  // The leak check cannot run under a tracer.
  const auto run = RunCommand("cd '" + root.path() + "' && strace -f -qq -y -s 4096 -o '" + trace +
                              "' -e trace=unlink,unlinkat,fsync,fdatasync,write,pwrite64 env "
                              "ASAN_OPTIONS=detect_leaks=0 VEXILO_ROOT='" +
                              root.path() + "' VEXILO_COMPUTERNAME=localhost '" +
                              BinPath("vexilo-import") + "' localhost EXE");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ASSERT_FALSE(root.Exists("C/Store/Inbound/TOOL.EXE"));
  const std::string lines = root.Read("order.trace");
  const std::size_t unlinked = lines.find("/C/Store/Inbound/TOOL.EXE\"");
  ASSERT_NE(unlinked, std::string::npos) << lines;
  const std::size_t consumed = lines.find("\\\"event\\\":\\\"consumed\\\"");
  ASSERT_NE(consumed, std::string::npos) << lines;
  const std::size_t synced = lines.find("fsync(", unlinked);
  ASSERT_NE(synced, std::string::npos) << lines;
  EXPECT_LT(unlinked, consumed);
  EXPECT_LT(synced, consumed)
      << "the deletion was not made durable before the journal said consumed:\n"
      << lines;
  EXPECT_NE(lines.substr(synced, lines.find('\n', synced) - synced).find("/C/Store/Inbound>"),
            std::string::npos)
      << "the first sync after the deletion is not Inbound's:\n"
      << lines;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultInjection, ::testing::Values("error=EIO", "signal=KILL"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return p.param == "error=EIO" ? std::string("IoError")
                                                         : std::string("Kill");
                         });

}  // namespace
}  // namespace vexilo
