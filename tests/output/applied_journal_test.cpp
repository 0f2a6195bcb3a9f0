// The store's journal: what its last event of a file says, a line appended
// whole, a torn last line that says nothing, every line read as bytes, a
// file known by kind, name, size and digest (never by its time), and a
// journal that cannot be read saying so rather than "never seen".
#include "output/applied_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/paths.h"
#include "support/case_name.h"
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
  newer.size += 1;  // the same name with other content is another file
  newer.digest = std::string(64, 'b');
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
}

// A line is the JSON library's text of the event, byte for byte, whatever
// the names hold (written directly for plain ASCII), so any tool reads it;
// a text that is not UTF-8 is kept exactly beside its readable form, and
// every line reads back to the very bytes it was written from.
TEST(AppliedJournal, EventLinesAreTheLibrarysTextAndReadBackExactly) {
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "20260101T000000Z-42");
  const std::string digest(64, 'e');
  const struct {
    const char* file;
    const char* archive;
    const char* cause;
    const char* fileHex;  // the exact bytes beside the text, for a name that is not UTF-8
  } cases[] = {
      {"P000001.EXE", "C:\\Store\\EXEmnt\\P000001.EXE", "", nullptr},
      {"say \"hi\".EXE", "", "no \\ way", nullptr},
      {"tab\there.EXE", "", "line\nfeed\x1a", nullptr},
      {"caf\xc3\xa9.EXE", "", "", nullptr},
      {"bad\xff\xfe.EXE", "", "del\x7f", "626164fffe2e455845"},
      {"caf\xe9.EXE", "", "", "636166e92e455845"},
  };
  for (const auto& c : cases) {
    const FileIdentity file{"EXE", c.file, -3, 1700000000, digest};
    const JournalEvent event{"consumed", 1, 2, c.archive, c.cause};
    nlohmann::json expected = {{"time", "2026-01-01T00:00:00Z"},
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
    if (c.fileHex != nullptr) expected["file_hex"] = c.fileHex;
    const std::string line = journal.EventLine("2026-01-01T00:00:00Z", file, event);
    EXPECT_EQ(line, expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        << c.file;

    JournalLine back;
    ASSERT_TRUE(ParseEventLine(line, back)) << line;
    EXPECT_TRUE(back.namesFile);
    EXPECT_EQ(back.file.file, c.file);
    EXPECT_EQ(back.file.kind, "EXE");
    EXPECT_EQ(back.file.size, -3);
    EXPECT_EQ(back.file.mtime, 1700000000);
    EXPECT_EQ(back.file.digest, digest);
    EXPECT_EQ(back.event.cause, c.cause);
    EXPECT_EQ(back.event.archive, c.archive);
    EXPECT_EQ(back.event.records, 1);
    EXPECT_EQ(back.event.of, 2);
    EXPECT_EQ(back.time, "2026-01-01T00:00:00Z");
  }
}

// Kind, name, size and digest make a file; its time is recorded and never
// matched (a copy, a restore or a touch changes it, not the content). Names
// are compared as the bytes they are: two names that differ only in bytes
// that are not UTF-8 are two files.
TEST(AppliedJournal, AFileIsKnownByKindNameSizeAndDigest) {
  testing::TempRoot root;
  root.MakeStoreTree();
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
  const FileIdentity applied{"EXE", "bad\xff.EXE", 20, 1700000000, std::string(64, 'a')};
  std::string error;
  ASSERT_TRUE(journal.Append(applied, {"begin", 0, 0, "", ""}, error)) << error;
  ASSERT_TRUE(journal.Append(applied, {"applied", 1, 1, "", ""}, error)) << error;
  struct Case {
    const char* what;
    void (*change)(FileIdentity& file);
    Past expected;
  };
  const Case cases[] = {
      {"the same", [](FileIdentity&) {}, Past::AppliedNotConsumed},
      {"another time", [](FileIdentity& f) { f.mtime += 3600; }, Past::AppliedNotConsumed},
      {"another size", [](FileIdentity& f) { f.size += 1; }, Past::None},
      {"another digest", [](FileIdentity& f) { f.digest = std::string(64, 'b'); }, Past::None},
      {"another kind", [](FileIdentity& f) { f.kind = "FDN"; }, Past::None},
      {"another byte", [](FileIdentity& f) { f.file = "bad\xfe.EXE"; }, Past::None},
      {"the byte replaced", [](FileIdentity& f) { f.file = "bad\xef\xbf\xbd.EXE"; }, Past::None},
  };
  for (const Case& c : cases) {
    FileIdentity file = applied;
    c.change(file);
    JournalEvent earlier;
    // A journal read afresh by another run, as the next run reads it.
    const AppliedJournal nextRun("C:\\Store\\vexilo-journal.jsonl", "run-2");
    EXPECT_EQ(nextRun.Lookup(file, earlier), c.expected) << c.what;
    EXPECT_EQ(journal.Lookup(file, earlier), c.expected) << c.what;
  }
}

// Every line is read as bytes: no byte ends the reading, and a line that is
// not an event (a Ctrl-Z, zeros a crash left, text that is not JSON, an
// edit) is skipped and counted, while every line after it still counts.
TEST(AppliedJournal, EveryLineIsReadAndABadOneIsSkippedAndCounted) {
  const FileIdentity file{"FDN", "FDN_Maintenance.001", 120, 1700000000, std::string(64, 'a')};
  const AppliedJournal writer("C:\\Store\\vexilo-journal.jsonl", "run-1");
  const std::string applied =
      writer.EventLine("2026-01-01T00:00:00Z", file, {"applied", 3, 4, "", ""});
  const struct {
    const char* what;
    std::string before;  // lines before the file's "applied" line
    std::int64_t bad;
  } cases[] = {
      {"a Ctrl-Z alone", "\x1a\n", 1},
      {"a Ctrl-Z in a line", "{\"kind\":\"EXE\",\"event\":\"begin\x1a\"}\n", 1},
      {"zeros", std::string(40, '\0') + "\n", 1},
      {"not JSON", "garbage\n", 1},
      {"an object of no event", "{\"note\":\"edited\"}\n", 1},
      {"an event of another tool's spacing",
       "{ \"kind\": \"EXE\", \"event\": \"begin\", \"file\": \"A.EXE\" }\n", 0},
      {"a line with carriage return", writer.EventLine("t", file, {"begin", 0, 0, "", ""}) + "\r\n",
       0},
  };
  for (const auto& c : cases) {
    testing::TempRoot root;
    root.MakeStoreTree();
    root.Write("C/Store/vexilo-journal.jsonl", c.before + applied + "\n");
    const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-2");
    JournalEvent earlier;
    EXPECT_EQ(journal.Lookup(file, earlier), Past::AppliedNotConsumed) << c.what;
    EXPECT_EQ(earlier.records, 3) << c.what;
    EXPECT_EQ(journal.BadLinesSeen(), c.bad) << c.what;
  }
}

// A run killed in the middle of a line leaves it torn; the next line is
// written on a line of its own, so the torn one never swallows it.
TEST(AppliedJournal, ALineAfterATornOneStandsOnItsOwn) {
  testing::TempRoot root;
  root.MakeStoreTree();
  const FileIdentity file{"EXE", "A.EXE", 2, 1700000000, std::string(64, 'a')};
  const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
  const std::string begin = journal.EventLine("t", file, {"begin", 0, 0, "", ""});
  root.Write("C/Store/vexilo-journal.jsonl", begin + "\n" + begin.substr(0, 30));
  JournalEvent earlier;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::Begun);
  std::string error;
  ASSERT_TRUE(journal.Append(file, {"applied", 1, 1, "", ""}, error)) << error;
  EXPECT_EQ(journal.Lookup(file, earlier), Past::AppliedNotConsumed);
  const AppliedJournal nextRun("C:\\Store\\vexilo-journal.jsonl", "run-2");
  EXPECT_EQ(nextRun.Lookup(file, earlier), Past::AppliedNotConsumed);
  const std::string content = root.Read("C/Store/vexilo-journal.jsonl");
  EXPECT_EQ(content.substr(0, begin.size() + 33), begin + "\n" + begin.substr(0, 30) + "\n{")
      << content;
}

// A journal that cannot be read says nothing of any file, and says so: a
// run must not take it for "never seen" and apply again. Nothing in its
// place makes a lookup or an append wait.
TEST(AppliedJournal, AJournalThatCannotBeReadIsNeverTakenForNoHistory) {
  struct Case {
    const char* what;
    void (*make)(const testing::TempRoot& root, const std::string& path);
  };
  const Case cases[] = {
      {"a pipe", [](const testing::TempRoot&,
                    const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a directory", [](const testing::TempRoot&,
                         const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); }},
      {"a link to a journal",
       [](const testing::TempRoot& root, const std::string& path) {
         root.Write("elsewhere.jsonl", "");
         ASSERT_EQ(::symlink(root.At("elsewhere.jsonl").c_str(), path.c_str()), 0);
       }},
  };
  const FileIdentity file{"EXE", "A.EXE", 2, 1700000000, std::string(64, 'a')};
  for (const Case& c : cases) {
    testing::TempRoot root;
    root.MakeStoreTree();
    c.make(root, root.At("C/Store/vexilo-journal.jsonl"));
    const AppliedJournal journal("C:\\Store\\vexilo-journal.jsonl", "run-1");
    JournalEvent earlier;
    EXPECT_EQ(journal.Lookup(file, earlier), Past::Unreadable) << c.what;
    EXPECT_EQ(journal.ReadError(), "it is not a regular file") << c.what;
    std::string error;
    EXPECT_FALSE(journal.Append(file, {"begin", 0, 0, "", ""}, error)) << c.what;
    EXPECT_EQ(error, "it is not a regular file") << c.what;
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
