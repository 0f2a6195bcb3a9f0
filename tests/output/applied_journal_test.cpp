// The store's journal: what its last event of a file says, a line appended
// whole, and a torn last line that says nothing.
#include "output/applied_journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using Past = AppliedJournal::Past;

TEST(AppliedJournal, TheLastEventOfTheSameFileDecides) {
  testing::TempRoot root;
  root.MakeStoreTree();
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
  const FileIdentity file{"FDN", "FDN_Maintenance.001", 120, 1700000000, std::string(64, 'a')};
  FileIdentity newer = file;
  newer.mtime += 1;  // the same name with other content is another file
  std::string error;
  JournalEvent earlier;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::None) << "no journal yet";

  struct Step {
    const char* event;
    Past after;
  };
  const Step steps[] = {{"begin", Past::Begun},
                        {"applied", Past::AppliedNotConsumed},
                        {"consumed", Past::None},
                        {"begin", Past::Begun},
                        {"left-waiting", Past::None},
                        {"begin", Past::Begun},
                        {"failed", Past::AppliedNotConsumed}};
  for (const Step& step : steps) {
    ASSERT_TRUE(journal.Append(
        file, {step.event, 3, 4, "C:\\Store\\PLUmnt\\FDN_Maintenance.000", ""}, error))
        << error;
    EXPECT_EQ(journal.Lookup(file, earlier), step.after) << step.event;
    EXPECT_EQ(journal.Lookup(newer, earlier), Past::None) << step.event;
  }
  journal.Lookup(file, earlier);
  EXPECT_EQ(earlier.records, 3);
  EXPECT_EQ(earlier.of, 4);

  // A run killed while writing leaves half a line: it says nothing.
  std::string content = root.Read("C/Store/vexilo-journal.jsonl");
  ASSERT_EQ(content.back(), '\n');
  const std::string consumed =
      R"({"digest":")" + file.digest +
      R"(","event":"consumed","file":"FDN_Maintenance.001","kind":"FDN","mtime":1700000000,"size":120})";
  root.Write("C/Store/vexilo-journal.jsonl", content + consumed.substr(0, consumed.size() / 2));
  EXPECT_EQ(journal.Lookup(file, earlier), Past::AppliedNotConsumed);
  root.Write("C/Store/vexilo-journal.jsonl", content + consumed + "\n");
  EXPECT_EQ(journal.Lookup(file, earlier), Past::None);
}

// A hand-off stands until an outcome follows it, for the run that wrote it
// and for every later one, and keeps what it told an operator to check.
TEST(AppliedJournal, AHandOffStandsUntilAnOutcomeFollowsIt) {
  testing::TempRoot root;
  root.MakeStoreTree();
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
  const FileIdentity file{"FDS", "FDS_Maintenance.001", 90, 1700000000, std::string(64, 'f')};
  const std::string unsettled = "handed to the tool: check its journal";
  struct Step {
    const char* event;
    Past after;
  };
  const Step steps[] = {{"begin", Past::Begun},          {"handed-off", Past::HandedOff},
                        {"left-waiting", Past::None},    {"begin", Past::Begun},
                        {"handed-off", Past::HandedOff}, {"applied", Past::AppliedNotConsumed},
                        {"consumed", Past::None}};
  std::string error;
  for (const Step& step : steps) {
    const bool handOff = std::string(step.event) == "handed-off";
    ASSERT_TRUE(journal.Append(file, {step.event, 0, 2, "", handOff ? unsettled : ""}, error))
        << error;
    JournalEvent earlier;
    EXPECT_EQ(journal.Lookup(file, earlier), step.after) << step.event;
    const AppliedJournal nextRun("C:\\Store\\vexilo-journal.jsonl", "run-2");
    JournalEvent seen;
    EXPECT_EQ(nextRun.Lookup(file, seen), step.after) << step.event;
    if (handOff) {
      EXPECT_EQ(seen.cause, unsettled);
    }
  }
}

// A lookup reads only what was added since the last one; a journal that is
// no longer the file it read (replaced, cut short, rewritten in place) is
// read again from its start.
TEST(AppliedJournal, LaterLookupsSeeAppendsAndAJournalReplacedSince) {
  testing::TempRoot root;
  root.MakeStoreTree();
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
  const AppliedJournal otherRun("C:\\Store\\vexilo-journal.jsonl", "run-2");
  const FileIdentity file{"EXE", "A.EXE", 2, 1700000000, std::string(64, 'b')};
  std::string error;
  JournalEvent earlier;
  ASSERT_TRUE(journal.Append(file, {"begin", 0, 0, "", ""}, error)) << error;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun);
  const std::string begun = root.Read("C/Store/vexilo-journal.jsonl");

  // Appended by someone else: seen.
  ASSERT_TRUE(otherRun.Append(file, {"applied", 1, 1, "", ""}, error)) << error;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::AppliedNotConsumed);

  // Rewritten in place to what it held before, then grown again by a line
  // of another file: the applied line is gone.
  const FileIdentity other{"EXE", "B.EXE", 2, 1700000000, std::string(64, 'c')};
  root.Write("C/Store/vexilo-journal.jsonl", begun);
  ASSERT_TRUE(otherRun.Append(other, {"begin", 0, 0, "", ""}, error)) << error;
  ASSERT_TRUE(otherRun.Append(other, {"begin", 0, 0, "", ""}, error)) << error;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun);

  // Cut short, then replaced by another file: read from the start each time.
  root.Write("C/Store/vexilo-journal.jsonl", "");
  EXPECT_EQ(journal.Lookup(file, earlier), Past::None);
  ASSERT_EQ(::rename(root.At("C/Store/vexilo-journal.jsonl").c_str(), root.At("old.jsonl").c_str()),
            0);
  root.Write("C/Store/vexilo-journal.jsonl", begun);
  EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun);

  // A Ctrl-Z ends the text: what follows it says nothing.
  ASSERT_TRUE(otherRun.Append(file, {"consumed", 1, 1, "", ""}, error)) << error;
  root.Write("C/Store/vexilo-journal.jsonl", begun + "\x1a");
  EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun);
  ASSERT_TRUE(otherRun.Append(file, {"consumed", 1, 1, "", ""}, error)) << error;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun);
}

// A line is the JSON library's text of the event, byte for byte, whatever
// the names hold (written directly for plain ASCII).
TEST(AppliedJournal, EventLinesAreTheLibrarysText) {
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "20260101T000000Z-42");
  const std::string digest(64, 'e');
  const struct {
    const char* file;
    const char* archive;
    const char* cause;
  } cases[] = {
      {"P000001.EXE", "C:\\Store\\EXEmnt\\P000001.EXE", ""},
      {"say \"hi\".EXE", "", "no \\ way"},
      {"tab\there.EXE", "", "line\nfeed"},
      {"caf\xc3\xa9.EXE", "", ""},
      {"bad\xff\xfe.EXE", "", "del\x7f"},
  };
  for (const auto& c : cases) {
    const FileIdentity file{"EXE", c.file, -3, 1700000000, digest};
    const JournalEvent event{"consumed", 1, 2, c.archive, c.cause};
    const nlohmann::json expected = {{"time", "2026-01-01T00:00:00Z"},
                                     {"run", "20260101T000000Z-42"},
                                     {"kind", "EXE"},
                                     {"file", c.file},
                                     {"size", -3},
                                     {"mtime", 1700000000},
                                     {"digest", digest},
                                     {"event", "consumed"},
                                     {"records", 1},
                                     {"of", 2},
                                     {"archive", c.archive},
                                     {"cause", c.cause}};
    EXPECT_EQ(journal.EventLine("2026-01-01T00:00:00Z", file, event),
              expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << c.file;
  }
}

// A run keeps the journal open between its events, yet every event lands in
// the file the journal's path names when it is written: never in one renamed
// away or deleted since.
TEST(AppliedJournal, EachAppendGoesToTheJournalThePathNamesThen) {
  struct Case {
    const char* what;
    void (*change)(const testing::TempRoot& root);
  };
  const Case cases[] = {
      {"renamed away",
       [](const testing::TempRoot& root) {
         ASSERT_EQ(::rename(root.At("C/Store/vexilo-journal.jsonl").c_str(),
                            root.At("old.jsonl").c_str()),
                   0);
       }},
      {"deleted",
       [](const testing::TempRoot& root) {
         ASSERT_EQ(::unlink(root.At("C/Store/vexilo-journal.jsonl").c_str()), 0);
       }},
      {"replaced",
       [](const testing::TempRoot& root) {
         root.Write("new.jsonl", "");
         ASSERT_EQ(::rename(root.At("new.jsonl").c_str(),
                            root.At("C/Store/vexilo-journal.jsonl").c_str()),
                   0);
       }},
  };
  const FileIdentity file{"EXE", "A.EXE", 2, 1700000000, std::string(64, 'd')};
  for (const Case& c : cases) {
    testing::TempRoot root;
    root.MakeStoreTree();
    // As in a run: the journal's descriptors are kept between events.
    const platform::PathLookupScope scope;
    const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
    std::string error;
    JournalEvent earlier;
    ASSERT_TRUE(journal.Append(file, {"begin", 0, 0, "", ""}, error)) << error;
    EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun) << c.what;
    c.change(root);
    ASSERT_TRUE(journal.Append(file, {"applied", 1, 1, "", ""}, error)) << c.what << ": " << error;
    const std::string now = root.Read("C/Store/vexilo-journal.jsonl");
    EXPECT_NE(now.find(R"("event":"applied")"), std::string::npos) << c.what;
    EXPECT_EQ(now.find(R"("event":"begin")"), std::string::npos) << c.what;
    if (root.Exists("old.jsonl")) {
      EXPECT_EQ(root.Read("old.jsonl").find("applied"), std::string::npos) << c.what;
    }
    EXPECT_EQ(journal.Lookup(file, earlier), Past::AppliedNotConsumed) << c.what;
  }
}

}  // namespace
}  // namespace vexilo
