// The importer as a store service: its options, the read-only status, JSON
// Lines, the journal's priorities and the run's metrics.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::RunCommand;
using testing::TempRoot;
namespace fs = std::filesystem;

// The importer on `root`, on a computer named localhost; no host answers.
std::string Importer(const TempRoot& root, const std::string& args,
                     const std::string& environment = "") {
  return "cd '" + root.path() + "' && VEXILO_ROOT='" + root.path() +
         "' VEXILO_COMPUTERNAME=localhost " + environment + " '" + BinPath("vexilo-import") + "' " +
         args;
}

// Every path under the root with its size and modification time.
std::map<std::string, std::string> Snapshot(const TempRoot& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    struct stat s {};
    ::lstat(entry.path().c_str(), &s);
    tree[entry.path().string()] = std::to_string(s.st_size) + "@" +
                                  std::to_string(s.st_mtim.tv_sec) + "." +
                                  std::to_string(s.st_mtim.tv_nsec);
  }
  return tree;
}

TEST(ServiceOptions, AnUnknownOptionAnywhereIsRefusedAndCreatesNothing) {
  for (const char* args :
       {"--bogus FDN", "--dry-run FDN", "localhost FDN -x", "localhost --json -v EXE"}) {
    SCOPED_TRACE(args);
    TempRoot root;
    const auto r = RunCommand(Importer(root, args));
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("unknown option"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(root.path()));
  }
}

TEST(ServiceOptions, StatusListsWhatWaitsAndChangesNothing) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/FDN_Maintenance.002", "PLU,ShortDescr\r\n1001,BURGER\r\n");
  root.Write("C/Store/Inbound/FDN_Maintenance.10", "x");
  root.Write("C/Store/PLUmnt/FDN_Maintenance.000", "older");
  root.Write("C/Store/Inbound/F.EXE", "");  // a name too short for a run: never taken
  root.Write(
      "C/Store/vexilo-journal.jsonl",
      R"({"time":"2026-12-01T10:00:00Z","kind":"FDN","file":"FDN_Maintenance.001","event":"consumed","records":3,"of":3})"
      "\n{\"torn");
  const auto before = Snapshot(root);

  const auto text = RunCommand(Importer(root, "--status localhost"));
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_NE(text.out.find("FDN  waiting: 2"), std::string::npos) << text.out;
  // Oldest first, as a run takes them.
  EXPECT_LT(text.out.find("FDN_Maintenance.002  29 bytes"),
            text.out.find("FDN_Maintenance.10  1 bytes"))
      << text.out;
  EXPECT_NE(text.out.find("FDN  newest archive: C:\\Store\\PLUmnt\\FDN_Maintenance.000"),
            std::string::npos);
  EXPECT_NE(
      text.out.find(
          "FDN  last journal event: 2026-12-01T10:00:00Z  consumed  FDN_Maintenance.001  3 of 3"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("GIV  waiting: 0"), std::string::npos);

  const auto json = RunCommand(Importer(root, "localhost --status --json"));
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  std::map<std::string, nlohmann::json> kinds;
  std::size_t begin = 0;
  for (std::size_t end; (end = json.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const auto line = nlohmann::json::parse(json.out.substr(begin, end - begin));
    kinds[line["kind"].get<std::string>()] = line;
  }
  ASSERT_EQ(kinds.size(), 7u) << json.out;
  ASSERT_EQ(kinds["FDN"]["waiting"].size(), 2u);
  EXPECT_EQ(kinds["FDN"]["waiting"][0]["file"], "FDN_Maintenance.002");
  EXPECT_EQ(kinds["FDN"]["waiting"][0]["being_written"], false);
  EXPECT_EQ(kinds["FDN"]["last_event"]["event"], "consumed");
  EXPECT_TRUE(kinds["PRS"]["newest_archive"].is_null());

  EXPECT_EQ(Snapshot(root), before) << "the status changed the store";
}

// Typed by hand, the program takes the machine's settings file for what the
// environment leaves unset: --status without a host shows the store
// VEXILO_HOST names, and a run writes its metrics where the file says.
TEST(ServiceOptions, TypedByHandTheSettingsFileFillsWhatTheEnvironmentLacks) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.MakeDirs("metrics");
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  // VEXILO_ROOT and VEXILO_COMPUTERNAME are set by the test's environment:
  // those of the file do not count.
  root.Write("default",
             "VEXILO_HOST=\"localhost\"\nVEXILO_ROOT=/nonexistent\n"
             "VEXILO_METRICS_DIR=" +
                 root.At("metrics") + "\n");
  const std::string settings = "VEXILO_SETTINGS_FILE='" + root.At("default") + "'";

  const auto status = RunCommand(Importer(root, "--status", settings));
  EXPECT_EQ(status.exitStatus, 0) << status.err;
  EXPECT_NE(status.out.find("EXE  waiting: 1"), std::string::npos) << status.out;
  const auto other = RunCommand(Importer(root, "--status", settings + " VEXILO_HOST=STORE3"));
  EXPECT_EQ(other.exitStatus, 1) << "the environment's host wins";
  EXPECT_NE(other.err.find("\\\\STORE3\\C\\Store"), std::string::npos) << other.err;

  // This machine's store name from the file: STORE7 is the local store, not
  // a share that cannot be reached.
  root.Write("default-store7", "VEXILO_COMPUTERNAME=STORE7\n");
  const auto named =
      RunCommand("cd '" + root.path() + "' && env -u VEXILO_COMPUTERNAME VEXILO_ROOT='" +
                 root.path() + "' VEXILO_SETTINGS_FILE='" + root.At("default-store7") + "' '" +
                 BinPath("vexilo-import") + "' --status STORE7");
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_NE(named.out.find("EXE  waiting: 1"), std::string::npos) << named.out;

  const auto run = RunCommand(Importer(root, "localhost EXE", settings));
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(root.Exists("C/POS/POSUTIL.EXE"));
  EXPECT_TRUE(root.Exists("metrics/vexilo_import.prom"));
}

TEST(ServiceOptions, StatusOfAStoreThatCannotBeReachedSaysSo) {
  TempRoot root;
  const auto r = RunCommand(Importer(root, "--status STORE3"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("The store [\\\\STORE3\\C\\Store] cannot be reached."), std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::is_empty(root.path()));
}

// A status that could not see what waits is no all-clear: it says which
// directory it could not list and ends with 1.
TEST(ServiceOptions, StatusOfAnInboundThatCannotBeListedFails) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  fs::remove_all(root.At("C/Store/Inbound"));
  root.Write("C/Store/Inbound", "not a directory");
  const auto r = RunCommand(Importer(root, "--status localhost"));
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.err.find("The store's Inbound [C:\\Store\\Inbound\\] could not be listed."),
            std::string::npos)
      << r.err;
}

// PLM lists the GIV files but keeps what it applied in its own family.
TEST(ServiceOptions, StatusNamesTheFamilyEachKindKeeps) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.Write("C/Store/PLMmnt/GIV_Maintenance.000", "kept for the scales");
  const auto r = RunCommand(Importer(root, "--status localhost"));
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_NE(r.out.find("PLM  newest archive: C:\\Store\\PLMmnt\\GIV_Maintenance.000"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("GIV  newest archive: none"), std::string::npos) << r.out;
}

struct UntakenCase {
  const char* name;  // as on disk
  const char* shown;
  const char* why;
};

// Entries of Inbound that match a kind's pattern but that no run will ever
// take (a name no path text can reach, one too short, a directory, a link)
// are named, with every byte visible and what to do, by each run and by the
// status; nothing deletes them.
TEST(ServiceOptions, EntriesNoKindTakesAreNamedAndKept) {
  const UntakenCase cases[] = {
      {".EXE", ".EXE", "its name is shorter than 5 characters: rename it"},
      {"A:B.EXE", "A:B.EXE",
       "its name holds a backslash, a colon or a control character: rename it"},
      {"A\\B.EXE", "A\\x5CB.EXE",
       "its name holds a backslash, a colon or a control character: rename it"},
      {"NL\nX.EXE", "NL\\x0AX.EXE",
       "its name holds a backslash, a colon or a control character: rename it"},
      {"TRAIL.EXE ", "TRAIL.EXE ", "its name ends in a blank: rename it"},
      {"DIR.EXE", "DIR.EXE", "a directory, not a file: move it out of this directory"},
      {"LINK.EXE", "LINK.EXE", "a symbolic link: put the file itself here"},
  };
  TempRoot root("localhost");
  root.MakeStoreTree();
  for (const UntakenCase& c : cases) {
    const std::string path = root.At("C/Store/Inbound/") + c.name;
    if (std::string_view(c.name) == "DIR.EXE") {
      fs::create_directory(path);
    } else if (std::string_view(c.name) == "LINK.EXE") {
      fs::create_symlink(root.At("C/Store/ALLmnt"), path);
    } else {
      root.Write(std::string("C/Store/Inbound/") + c.name, "MZ");
    }
  }
  root.Write("C/Store/Inbound/GOOD.EXE", "MZ good");

  const auto run = RunCommand(Importer(root, "localhost EXE"));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(root.Read("C/POS/GOOD.EXE"), "MZ good") << "the others hold nothing back";
  const auto status = RunCommand(Importer(root, "--status localhost"));
  for (const UntakenCase& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_TRUE(fs::exists(fs::symlink_status(root.At("C/Store/Inbound/") + c.name)));
    const std::string line = std::string("C:\\Store\\Inbound\\") + c.shown + " (" + c.why + ")";
    const auto first = run.err.find(line);
    EXPECT_NE(first, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(line, first + 1), std::string::npos) << "said once";
    EXPECT_NE(status.out.find(std::string("EXE    ") + c.shown + "  never taken: " + c.why),
              std::string::npos)
        << status.out;
  }
  EXPECT_NE(status.out.find("EXE  waiting: 0"), std::string::npos) << status.out;
}

TEST(ServiceOutput, JsonRunPrintsOneObjectPerFileAndTheEnd) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "header line long enough for the reader\n");
  const auto r = RunCommand(Importer(root, "localhost EXE GIV --json"));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  std::vector<nlohmann::json> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(nlohmann::json::parse(r.out.substr(begin, end - begin)));
  }
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0],
            (nlohmann::json{
                {"event", "applied"}, {"kind", "EXE"}, {"file", "POSUTIL.EXE"}, {"records", 1}}));
  EXPECT_EQ(lines[1]["event"], "left-waiting");
  EXPECT_EQ(lines[1]["path"], "C:\\Store\\Inbound\\GIV_Maintenance.001");
  EXPECT_EQ(lines[2]["event"], "end");
  EXPECT_EQ(lines[2]["exit"], 1);
}

// Under systemd standard error is the journal's stream (JOURNAL_STREAM
// names its device and inode): each line carries its priority, so that
// `journalctl -p err` shows the failures. Elsewhere nothing changes.
TEST(ServiceOutput, StandardErrorLinesCarryTheirPriorityOnlyForTheJournal) {
  for (const bool journal : {true, false}) {
    SCOPED_TRACE(journal ? "journal" : "terminal");
    TempRoot root("localhost");
    root.MakeStoreTree();
    root.Write("C/Store/Inbound/GIV_Maintenance.001", "header line long enough for the reader\n");
    const std::string errFile = root.At("err.txt");
    // The shell opens the file for standard error first; the inode is read
    // from it there.
    const std::string stream =
        journal ? "JOURNAL_STREAM=$(stat -c %d:%i '" + errFile + "')" : "JOURNAL_STREAM=1:2";
    const auto r =
        RunCommand("exec 2>'" + errFile + "'; " + Importer(root, "localhost GIV", stream));
    EXPECT_EQ(r.exitStatus, 1);
    const std::string err = root.Read("err.txt");
    const std::string waiting =
        "left waiting: C:\\Store\\Inbound\\GIV_Maintenance.001 (the host link is absent)";
    if (journal) {
      EXPECT_NE(err.find("<3>host link to localhost absent: GIV files not applied\n"),
                std::string::npos)
          << err;
      EXPECT_NE(err.find("<3>" + waiting), std::string::npos) << err;
    } else {
      EXPECT_EQ(err.find('<'), std::string::npos) << err;
      EXPECT_NE(err.find(waiting), std::string::npos) << err;
    }
  }
}

// What the program says outside a run reaches the journal with a priority
// too: the metrics that could not be written, the dialog without a display.
TEST(ServiceOutput, MessagesOutsideTheRunCarryTheErrorPriorityInTheJournal) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  const std::string errFile = root.At("err.txt");
  const std::string stream = "JOURNAL_STREAM=$(stat -c %d:%i '" + errFile + "')";
  struct Case {
    const char* args;
    std::string environment;
    const char* said;
  };
  const Case cases[] = {
      {"localhost EXE", "VEXILO_METRICS_DIR='" + root.At("no/such/dir") + "'",
       "<3>vexilo-import: could not write the metrics into "},
      {"localhost", "DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM=",
       "<3>vexilo-import: the dialog needs a display (DISPLAY or WAYLAND_DISPLAY is not set);\n"
       "<3>give kind switches to run unattended, e.g. vexilo-import localhost FDN GIV\n"},
      {"--bogus", "", "<3>vexilo-import: unknown option \"--bogus\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    RunCommand("exec 2>'" + errFile + "'; " + Importer(root, c.args, stream + " " + c.environment));
    const std::string err = root.Read("err.txt");
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    std::size_t begin = 0;
    for (std::size_t end; (end = err.find('\n', begin)) != std::string::npos; begin = end + 1)
      EXPECT_EQ(err.compare(begin, 1, "<"), 0) << "a line without a priority: " << err;
  }
}

TEST(ServiceOutput, MetricsAreWrittenAfterEachRunAndKeepTheLastSuccess) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.MakeDirs("metrics");
  const std::string metrics = "VEXILO_METRICS_DIR='" + root.At("metrics") + "'";
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  // Whatever the umask, the file is readable by every account:
  // the node exporter reads it as its own.
  ASSERT_EQ(RunCommand("umask 0077 && " + Importer(root, "localhost EXE", metrics)).exitStatus, 0);
  struct stat written {};
  ASSERT_EQ(::stat(root.At("metrics/vexilo_import.prom").c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 07777, 0644u);
  const std::string good = root.Read("metrics/vexilo_import.prom");
  EXPECT_NE(good.find("vexilo_import_exit_status 0\n"), std::string::npos) << good;
  EXPECT_NE(good.find("vexilo_import_files_applied{kind=\"EXE\"} 1\n"), std::string::npos) << good;
  EXPECT_NE(good.find("vexilo_import_files_waiting{kind=\"EXE\"} 0\n"), std::string::npos) << good;
  EXPECT_EQ(good.find("vexilo_import_link_up"), std::string::npos) << "EXE never needs the host";
  const auto success = good.substr(good.find("vexilo_import_last_success_timestamp_seconds "));
  const std::string successLine = success.substr(0, success.find('\n'));

  root.Write("C/Store/Inbound/GIV_Maintenance.001", "header line long enough for the reader\n");
  ASSERT_EQ(RunCommand(Importer(root, "localhost GIV", metrics)).exitStatus, 1);
  const std::string bad = root.Read("metrics/vexilo_import.prom");
  EXPECT_NE(bad.find("vexilo_import_exit_status 1\n"), std::string::npos) << bad;
  EXPECT_NE(bad.find("vexilo_import_files_waiting{kind=\"GIV\"} 1\n"), std::string::npos) << bad;
  EXPECT_NE(bad.find("vexilo_import_link_up 0\n"), std::string::npos) << bad;
  EXPECT_NE(bad.find(successLine + "\n"), std::string::npos) << "the last success is kept: " << bad;
  for (const auto& entry : fs::directory_iterator(root.At("metrics"))) {
    EXPECT_EQ(entry.path().filename(), "vexilo_import.prom") << "a temporary file was left behind";
  }
}

// A run that finds the store locked by another applies nothing, but its
// metrics still count what waits: a backlog behind a run that never ends
// shows on the dashboards instead of "0 waiting".
TEST(ServiceOutput, MetricsCountTheFilesWaitingWhenTheStoreWasLocked) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.MakeDirs("metrics");
  root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\n");
  root.Write("C/Store/Inbound/POSMAIN.EXE", "#!/bin/sh\n");
  root.Write("C/Store/Inbound/FDS_Maintenance.001", "not read while another run holds the store");
  platform::FileLock otherRun;
  ASSERT_EQ(otherRun.Acquire("C:\\Store\\vexilo.lock", 0), platform::FileLock::Status::Locked);
  const auto r =
      RunCommand(Importer(root, "localhost EXE FDS",
                          "VEXILO_LOCK_WAIT_MS=0 VEXILO_METRICS_DIR='" + root.At("metrics") + "'"));
  EXPECT_EQ(r.exitStatus, 1) << r.err;
  const std::string metrics = root.Read("metrics/vexilo_import.prom");
  EXPECT_NE(metrics.find("vexilo_import_exit_status 1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("vexilo_import_files_waiting{kind=\"EXE\"} 2\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("vexilo_import_files_waiting{kind=\"FDS\"} 1\n"), std::string::npos)
      << metrics;
  EXPECT_TRUE(root.Exists("C/Store/Inbound/POSUTIL.EXE"));
}

}  // namespace
}  // namespace vexilo
