// vexilo-import HOST KIND... --plan, the built program against pos-host on a
// free port: it says what each waiting file would change and changes
// nothing: the store tree and INV-R keep every byte and every time, and the
// host's record journal stays as it was (no write reached it). Text and JSON
// say the same.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "hostlink/host_records.h"
#include "intake/csv_layouts.h"
#include "record_journal.h"
#include "support/hostlink_pos_host.h"
#include "support/invdb_fixture.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::PosHostProcess;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

// Every entry under `dir`: its kind, bytes and modification time.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  // Each path maps to its mode, its modification time to the nanosecond and its size, so a file
  // rewritten with the same bytes still shows as changed.
  std::map<std::string, std::string> entries;
  // lstat describes a symbolic link itself, not what it points to.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_size);
    // Only regular files add their bytes; directories are compared by mode, time and size alone.
    if (entry.is_regular_file()) facts += " " + testing::InvDirectory::ReadBytes(entry.path());
    entries[entry.path().string()] = facts;
  }
  return entries;
}

std::string Record(const HostRecordBuffer& buffer) {
  // Copies exactly kHostRecordSize bytes, so a buffer compares as a plain byte string with the
  // strings Preload stores and HostRecords returns.
  return std::string(reinterpret_cast<const char*>(buffer.data()), kHostRecordSize);
}

// The host's record of an FDN row with these values: what the merge would
// make of it on a host that had none.
std::string PluRecord(const std::string& code, const std::string& price1) {
  // Columns left unset stay empty views; only the code, both descriptions and Price 1 reach
  // MergePluRow.
  HostRecordBuffer record = BlankPluRecord(PluKey(code));
  std::array<std::string_view, kPluColumnCount> columns{};
  columns[0] = code;
  columns[1] = "COLA";
  columns[2] = "Cola 12 oz can";
  columns[3] = price1;
  MergePluRow(record.data(), columns);
  return Record(record);
}

std::string Padded(std::string text) {
  // Blank-fills to 256 bytes, e.g. "14PRESET KEY 1 COLA" (19 characters) gets 237 blanks; a longer
  // text would be cut to 256.
  text.resize(256, ' ');
  return text;
}

class PlanRun : public ::testing::Test {
 protected:
  void SetUp() override {
    root.MakeStoreTree();
    // Plan runs from db, so INV-R is looked up there.
    root.MakeDirs("db");
  }

  std::string HostStore() const { return root.At("host.records"); }

  // Stores a 256-byte record and its trailer.
  void Preload(const std::string& record) {
    // Each call opens the journal again and adds one entry; all of them are written before
    // pos-host starts on the same store.
    RecordJournal journal;
    std::string error;
    ASSERT_TRUE(journal.Open(HostStore(), error)) << error;
    // The record is followed by two zero bytes as its trailer.
    ASSERT_TRUE(journal.Put(record + std::string(2, '\0'), error)) << error;
  }

  std::map<std::string, std::string> HostRecords() const {
    std::map<std::string, std::string> records;
    std::size_t dropped = 0;
    std::string error;
    // Entries Load drops are counted but not checked here.
    EXPECT_TRUE(RecordJournal::Load(HostStore(), records, dropped, error)) << error;
    return records;
  }

  // A waiting file of every kind, a host that holds some of their records
  // and an INV-R that holds some of their items.
  void MakeStore() {
    // 1234 at 1.25 against 1.35 in the FDN file gives one changed, 42 at 0.99 one unchanged, and
    // 77, absent here, one new: "1 changed, 1 new, 1 unchanged".
    Preload(PluRecord("1234", "1.25"));
    Preload(PluRecord("42", "0.99"));
    // The same padded text as the first PRS record, so that record plans as unchanged and the
    // second as new.
    Preload(Padded("14PRESET KEY 1 COLA"));
    root.Write("C/Store/Inbound/FDN_Maintenance.001",
               "PLU #,ShortDescr,Long Description,Price 1\r\n"
               "1234,COLA,Cola 12 oz can,1.35,\r\n"
               "42,COLA,Cola 12 oz can,0.99,\r\n"
               "77,CHIPS,Potato chips,2.00,\r\n");
    root.Write("C/Store/Inbound/PRS_BIN.001",
               Padded("14PRESET KEY 1 COLA") + Padded("23PRESET GROUP DRINKS"));
    // Inbound's POSUTIL.EXE differs from the one in C/POS, so EXE plans one changed record.
    root.Write("C/Store/Inbound/POSUTIL.EXE", "#!/bin/sh\necho 2.1\n");
    root.Write("C/POS/POSUTIL.EXE", "#!/bin/sh\necho 2.0\n");
    root.Write("C/Store/Inbound/GIV_Maintenance.001",
               "SKU,ShortDescr,Long Description,Price 1,Tax,PLU X-Ref,Class,Call,Dept\n"
               "4011,BANANAS,Bananas per lb,0.69,1,345,2,0,12,,,,,,,,,,,,,,,,,,,,,,,\n");
    root.Write("C/Store/Inbound/FDS_Maintenance.001",
               "Item #,Description,Location,PurcUnits,InvUnits,MenuUnits\n"
               "BUN-4IN,Burger buns 4 in,Dry store,CASE,EACH,EACH\n");
    // INV-R holds CHEESE-SLICE and LETTUCE; the EXP file names LETTUCE (planned as removed, one
    // changed) and TOMATO (not there, one unchanged).
    testing::InvDirectory db(root);
    db.Build({{"CHEESE-SLICE", "Cheddar slice", false}, {"LETTUCE", "Iceberg lettuce", false}});
    root.Write("C/Store/Inbound/EXP_BIN.001",
               testing::ExpRecord("LETTUCE") + testing::ExpRecord("TOMATO"));
  }

  // options are appended as given, so a non-empty one starts with its own blank.
  ProgramResult Plan(int port, const std::string& kinds, const std::string& options) {
    return RunCommand("cd '" + root.At("db") + "' && VEXILO_HOST_PORT=" + std::to_string(port) +
                      " '" + BinPath("vexilo-import") + "' 127.0.0.1 " + kinds + " --plan" +
                      options);
  }

  TempRoot root{"127.0.0.1"};
};

// The text form of the JSON lines, by the rules of the text form.
std::string TextOf(const std::string& jsonLines, int& exitStatus) {
  std::istringstream lines(jsonLines);
  std::string line;
  std::string text;
  std::string changes;
  // A null value prints as the placeholder passed in, any other as the quoted string.
  const auto quoted = [](const nlohmann::json& v, const char* none) {
    return v.is_null() ? std::string(none) : "\"" + v.get<std::string>() + "\"";
  };
  while (std::getline(lines, line)) {
    const nlohmann::json e = nlohmann::json::parse(line);
    const std::string event = e["event"];
    // Change events come before the plan event of their file, so they are gathered and written
    // after that file's summary line.
    if (event == "change") {
      changes += "    " + e["key"].get<std::string>() + "  " + e["field"].get<std::string>() + "  ";
      // Both sides null means the key is in neither place, as for TOMATO; otherwise null before
      // reads "(new)" and null after "(removed)".
      changes += e["before"].is_null() && e["after"].is_null()
                     ? std::string("(not there)")
                     : quoted(e["before"], "(new)") + " -> " + quoted(e["after"], "(removed)");
      changes += "\n";
    } else if (event == "plan") {
      const int records = e["records"];
      // One record takes the singular: "1 record: ", any other count "records: ".
      text += e["kind"].get<std::string>() + "  " + e["file"].get<std::string>() + "  " +
              std::to_string(records) + (records == 1 ? " record: " : " records: ") +
              std::to_string(e["changed"].get<int>()) + " changed, " +
              std::to_string(e["new"].get<int>()) + " new, " +
              std::to_string(e["unchanged"].get<int>()) + " unchanged\n" + changes;
      changes.clear();
    } else if (event == "end") {
      // The end event carries the exit status the run would have.
      exitStatus = e["exit"];
    }
  }
  return text;
}

TEST_F(PlanRun, EveryKindSaysWhatWouldChangeAndNothingChanges) {
  MakeStore();
  // Both trees and the host's records are taken before the host starts, so any write by the plan
  // runs shows in the final comparisons.
  const auto tree = Snapshot(root.At("C"));
  const auto db = Snapshot(root.At("db"));
  const std::map<std::string, std::string> records = HostRecords();

  PosHostProcess host({"--store", HostStore()});
  ASSERT_TRUE(host.Started()) << host.Errors();
  const ProgramResult text = Plan(host.port(), "FDN PRS EXE GIV FDS EXP PLM", "");
  const ProgramResult json = Plan(host.port(), "FDN PRS EXE GIV FDS EXP PLM", " --json");
  // Both plans finish before the host is stopped; a status of 0 means it ended on SIGTERM without
  // error.
  EXPECT_EQ(host.Stop(SIGTERM), 0);

  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  for (const char* expected :
       {"FDN  FDN_Maintenance.001  3 records: 1 changed, 1 new, 1 unchanged\n"
        "    1234  Price 1  \"1.25\" -> \"1.35\"\n",
        "    77  Price 1  (new) -> \"2.00\"\n",
        "PRS  PRS_BIN.001  2 records: 0 changed, 1 new, 1 unchanged\n"
        "    23PRESET GROUP DRINKS  record  (new) -> \"new\"\n",
        "EXE  POSUTIL.EXE  1 record: 1 changed, 0 new, 0 unchanged\n",
        "GIV  GIV_Maintenance.001  1 record: 0 changed, 1 new, 0 unchanged\n",
        "FDS  FDS_Maintenance.001  1 record: 1 changed, 0 new, 0 unchanged\n"
        "    StockPost.exe  lines handed over  (new) -> \"1\"\n",
        "EXP  EXP_BIN.001  2 records: 1 changed, 0 new, 1 unchanged\n"
        "    LETTUCE  item  \"Iceberg lettuce\" -> (removed)\n"
        "    TOMATO  item  (not there)\n",
        // The GIV step would take the GIV file first.
        "PLM  nothing waiting\n"}) {
    EXPECT_NE(text.out.find(expected), std::string::npos) << expected << "\n---\n" << text.out;
  }

  int jsonExit = -1;
  std::string fromJson = TextOf(json.out, jsonExit);
  EXPECT_EQ(jsonExit, 0);
  // Only the text form prints "nothing waiting" lines; TextOf builds lines only from plan events,
  // so these are removed before comparing.
  std::string textWithoutIdle;
  std::istringstream lines(text.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("  nothing waiting") == std::string::npos) textWithoutIdle += line + "\n";
  }
  // The EXE times are those of the moment each run planned them.
  const auto dropTimes = [](std::string s) {
    for (std::size_t at = s.find(" UTC"); at != std::string::npos; at = s.find(" UTC", at + 1))
      s.replace(at - 19, 19, "TIME");
    return s;
  };
  EXPECT_EQ(dropTimes(fromJson), dropTimes(textWithoutIdle));

  EXPECT_EQ(Snapshot(root.At("C")), tree);
  EXPECT_EQ(Snapshot(root.At("db")), db);
  EXPECT_EQ(HostRecords(), records);
}

TEST_F(PlanRun, AHostThatCannotBeReachedFailsThePlanWithTheCause) {
  MakeStore();
  const auto tree = Snapshot(root.At("C"));
  // On closedHostPort the FDN file cannot be planned; the EXE plan is still printed and the end
  // event reports exit 1.
  const ProgramResult result = Plan(root.closedHostPort(), "FDN EXE", " --json");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("FDN FDN_Maintenance.001 could not be planned whole: host link to "
                            "127.0.0.1:" +
                            std::to_string(root.closedHostPort()) + ": the host link is absent"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.out.find("\"kind\":\"EXE\""), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("{\"event\":\"end\",\"exit\":1}"), std::string::npos) << result.out;
  EXPECT_EQ(Snapshot(root.At("C")), tree);
}

TEST_F(PlanRun, UnusableCommandLinesAndAStoreNotThere) {
  // A plan without a kind, and --plan together with --status, are both refused as command-line
  // errors with status 2.
  for (const char* line : {"127.0.0.1 --plan", "127.0.0.1 FDN --plan --status"}) {
    const ProgramResult result = RunCommand("'" + BinPath("vexilo-import") + "' " + line);
    EXPECT_EQ(result.exitStatus, 2) << line;
  }
  // With the store tree gone the plan ends with 1 and does not create it again.
  std::filesystem::remove_all(root.At("C"));
  const ProgramResult result = Plan(root.closedHostPort(), "FDN", "");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_NE(result.err.find("cannot be reached"), std::string::npos) << result.err;
  EXPECT_FALSE(root.Exists("C"));
}

}  // namespace
}  // namespace vexilo
