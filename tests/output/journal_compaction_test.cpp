// Compaction of the store's journal: what a lookup says of every file is
// the same before and after, the events of unfinished files stay, finished
// ones stay for a recent window, and every other line is moved (none lost)
// to the older generation, which is replaced whole and never takes the same
// lines twice.
#include "output/journal_compaction.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "output/applied_journal.h"
#include "platform/unique_fd.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using Past = AppliedJournal::Past;

constexpr const char* kJournal = "C:\\Store\\vexilo-journal.jsonl";
constexpr const char* kJournalFile = "C/Store/vexilo-journal.jsonl";
constexpr const char* kOlderFile = "C/Store/vexilo-journal.1.jsonl";

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = content.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(content.substr(begin, end - begin));
  }
  if (begin < content.size()) lines.push_back(content.substr(begin));
  return lines;
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

FileIdentity File(const char* kind, const std::string& name, char digit) {
  return FileIdentity{kind, name, 100, 1700000000, std::string(64, digit)};
}

// A store's journal of some history: what a lookup says of each file, and
// the lines it holds.
class Compaction : public ::testing::Test {
 protected:
  void SetUp() override { root.MakeStoreTree(); }

  void Event(const FileIdentity& file, const char* event, int records = 0) {
    std::string error;
    ASSERT_TRUE(writer.Append(file, {event, records, records, "", ""}, error)) << error;
    if (std::find(files.begin(), files.end(), file.file) == files.end()) {
      files.push_back(file.file);
      identities.push_back(file);
    }
  }
  void Episode(const FileIdentity& file) {
    Event(file, "begin");
    Event(file, "applied", 2);
    Event(file, "consumed", 2);
  }
  // What a run starting now would find of every file.
  std::map<std::string, std::pair<Past, int>> Lookups() const {
    const AppliedJournal journal(kJournal, "reader");
    std::map<std::string, std::pair<Past, int>> found;
    for (const FileIdentity& file : identities) {
      JournalEvent applied;
      const Past past = journal.Lookup(file, applied);
      found[file.kind + " " + file.file] = {past, applied.records};
    }
    return found;
  }

  testing::TempRoot root;
  AppliedJournal writer{kJournal, "writer"};
  std::vector<std::string> files;
  std::vector<FileIdentity> identities;
};

TEST_F(Compaction, EveryLookupSaysWhatItSaidAndNoLineIsLost) {
  // A file applied and not consumed, and one begun, from long ago.
  const FileIdentity applied = File("FDS", "FDS_Maintenance.001", 'a');
  const FileIdentity begun = File("EXE", "TOOL.EXE", 'b');
  Event(applied, "begin");
  Event(applied, "applied", 7);
  Event(begun, "begin");
  // A file handed to the stock tool by a run that died before its outcome.
  const FileIdentity handedOff = File("FDS", "FDS_Maintenance.002", 'z');
  Event(handedOff, "begin");
  Event(handedOff, "handed-off");
  // A file that waits run after run, the only one of its kind.
  const FileIdentity poison = File("GIV", "GIV_Maintenance.001", 'c');
  for (int run = 0; run < 10; ++run) {
    Event(poison, "begin");
    Event(poison, "left-waiting");
  }
  // A line nobody can read, and an event that names no whole file.
  root.Write(kJournalFile, root.Read(kJournalFile) + "garbage\n" +
                               R"({"kind":"PRS","event":"consumed","file":"PRS_BIN.001"})" + "\n");
  // A file consumed, then delivered again and applied again (not consumed).
  const FileIdentity again = File("FDN", "FDN_Maintenance.001", 'd');
  Episode(again);
  // Twenty files finished.
  for (int i = 0; i < 20; ++i) {
    Episode(File("FDN", "FDN_Maintenance." + std::to_string(100 + i), static_cast<char>('e' + i)));
  }
  Event(again, "begin");
  Event(again, "applied", 5);
  const std::string before = root.Read(kJournalFile);
  const auto lookupsBefore = Lookups();
  ASSERT_EQ(lookupsBefore.at("FDS FDS_Maintenance.001"),
            std::make_pair(Past::AppliedNotConsumed, 7));
  ASSERT_EQ(lookupsBefore.at("FDN FDN_Maintenance.001").first, Past::AppliedNotConsumed);
  ASSERT_EQ(lookupsBefore.at("FDS FDS_Maintenance.002").first, Past::HandedOff);

  const CompactionResult result = CompactJournal(kJournal, {0, 5, std::int64_t{1} << 20});
  ASSERT_TRUE(result.compacted) << result.error;
  EXPECT_EQ(result.badLines, 1);

  EXPECT_EQ(Lookups(), lookupsBefore);
  const std::vector<std::string> kept = Lines(root.Read(kJournalFile));
  const std::vector<std::string> moved = Lines(root.Read(kOlderFile));
  EXPECT_EQ(static_cast<std::int64_t>(kept.size()), result.linesKept);
  EXPECT_EQ(static_cast<std::int64_t>(moved.size()), result.linesMoved);
  // None lost, none doubled, each file's lines in their order.
  std::vector<std::string> both = kept;
  both.insert(both.end(), moved.begin(), moved.end());
  EXPECT_EQ(Sorted(both), Sorted(Lines(before)));
  const std::vector<std::string> all = Lines(before);
  auto from = all.begin();
  for (const std::string& line : kept) {
    from = std::find(from, all.end(), line);
    ASSERT_NE(from, all.end()) << "out of order: " << line;
  }
  const auto count = [&](const std::vector<std::string>& lines, const std::string& name,
                         const char* event) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("\"file\":\"" + name + "\"") != std::string::npos &&
             line.find(std::string("\"event\":\"") + event + "\"") != std::string::npos;
    });
  };
  // Unfinished: every event since the file last was finished.
  EXPECT_EQ(count(kept, "FDS_Maintenance.001", "begin"), 1);
  EXPECT_EQ(count(kept, "FDS_Maintenance.001", "applied"), 1);
  EXPECT_EQ(count(kept, "TOOL.EXE", "begin"), 1);
  EXPECT_EQ(count(kept, "FDS_Maintenance.002", "handed-off"), 1);
  EXPECT_EQ(count(kept, "FDN_Maintenance.001", "begin"), 1);
  EXPECT_EQ(count(kept, "FDN_Maintenance.001", "consumed"), 0);
  // Finished: the last five, each with its last episode.
  for (int i = 0; i < 20; ++i) {
    const std::string name = "FDN_Maintenance." + std::to_string(100 + i);
    EXPECT_EQ(count(kept, name, "consumed"), i >= 15 ? 1 : 0) << name;
    EXPECT_EQ(count(kept, name, "begin"), i >= 15 ? 1 : 0) << name;
  }
  // The last event of each kind stays for the status: the waiting file's
  // last episode, and the line of no whole file.
  EXPECT_EQ(count(kept, "GIV_Maintenance.001", "left-waiting"), 1);
  EXPECT_EQ(count(kept, "GIV_Maintenance.001", "begin"), 1);
  EXPECT_EQ(count(kept, "PRS_BIN.001", "consumed"), 1);
  EXPECT_EQ(std::count(moved.begin(), moved.end(), "garbage"), 1);
}

// The older generation takes the moved lines after its own, and is
// replaced whole: a reader that had it open still reads the old one. Past
// its limit it keeps its newest whole lines.
TEST_F(Compaction, TheOlderGenerationIsReplacedWholeAndKeepsItsNewestLines) {
  for (int i = 0; i < 12; ++i) {
    Episode(File("EXE", "P" + std::to_string(i) + ".EXE", static_cast<char>('a' + i)));
  }
  const std::vector<std::string> journalLines = Lines(root.Read(kJournalFile));
  const std::string older = "older line 1\nolder line 2\n";
  root.Write(kOlderFile, older);
  const platform::UniqueFd openBefore(::open(root.At(kOlderFile).c_str(), O_RDONLY));
  ASSERT_TRUE(openBefore);

  const CompactionResult result = CompactJournal(kJournal, {0, 2, std::int64_t{1} << 20});
  ASSERT_TRUE(result.compacted) << result.error;
  const std::string now = root.Read(kOlderFile);
  ASSERT_EQ(now.substr(0, older.size()), older);
  const std::vector<std::string> moved = Lines(now.substr(older.size()));
  EXPECT_EQ(moved, std::vector<std::string>(journalLines.begin(), journalLines.end() - 6));
  char buffer[64] = {};
  EXPECT_EQ(::pread(openBefore.get(), buffer, sizeof buffer, 0),
            static_cast<ssize_t>(older.size()));
  EXPECT_EQ(std::string(buffer), older) << "the older generation was written in place";

  // Again, with room for less than it holds: its newest whole lines.
  for (int i = 12; i < 20; ++i) {
    Episode(File("EXE", "P" + std::to_string(i) + ".EXE", static_cast<char>('a' + i)));
  }
  const std::int64_t limit = 2000;
  const CompactionResult again = CompactJournal(kJournal, {0, 2, limit});
  ASSERT_TRUE(again.compacted) << again.error;
  const std::string trimmed = root.Read(kOlderFile);
  EXPECT_LE(static_cast<std::int64_t>(trimmed.size()), limit);
  EXPECT_GT(static_cast<std::int64_t>(trimmed.size()), limit / 2);
  JournalLine first;
  EXPECT_TRUE(ParseEventLine(trimmed.substr(0, trimmed.find('\n')), first))
      << "the older generation does not start at a line: " << trimmed;
  EXPECT_EQ(trimmed.back(), '\n');
  EXPECT_NE(trimmed.find("P17.EXE"), std::string::npos);
}

// Killed after the older generation took the moved lines and before the
// journal was replaced, a compaction leaves both holding them: the next one
// does not add them to the older generation a second time.
TEST_F(Compaction, LinesMovedByACompactionKilledHalfWayAreNotMovedTwice) {
  for (int i = 0; i < 6; ++i) {
    Episode(File("EXE", "P" + std::to_string(i) + ".EXE", static_cast<char>('a' + i)));
  }
  const std::string journal = root.Read(kJournalFile);
  ASSERT_TRUE(CompactJournal(kJournal, {0, 1, std::int64_t{1} << 20}).compacted);
  const std::string older = root.Read(kOlderFile);
  root.Write(kJournalFile, journal);  // as if the journal had not been replaced

  const CompactionResult again = CompactJournal(kJournal, {0, 1, std::int64_t{1} << 20});
  ASSERT_TRUE(again.compacted) << again.error;
  EXPECT_EQ(root.Read(kOlderFile), older);
  EXPECT_EQ(Lines(root.Read(kJournalFile)).size(), 3u);
}

// A journal whose every line is still needed is left as it is: no new
// file, no older generation.
TEST_F(Compaction, AJournalWithNothingToMoveIsLeftAsItIs) {
  Event(File("EXE", "A.EXE", 'a'), "begin");
  Event(File("FDS", "FDS_Maintenance.001", 'b'), "applied", 3);
  struct stat before {};
  ASSERT_EQ(::stat(root.At(kJournalFile).c_str(), &before), 0);
  const CompactionResult result = CompactJournal(kJournal, {0, 1, std::int64_t{1} << 20});
  EXPECT_FALSE(result.compacted);
  EXPECT_FALSE(result.failed) << result.error;
  struct stat after {};
  ASSERT_EQ(::stat(root.At(kJournalFile).c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(root.Exists(kOlderFile));
}

// A compaction that cannot write the older generation (here a directory is
// in its place) leaves the journal as it was, says why, and is not tried
// again by the same run.
TEST_F(Compaction, OneThatCannotWriteTheOlderGenerationLeavesTheJournalAsItWas) {
  const FileIdentity applied = File("FDS", "FDS_Maintenance.001", 'a');
  Event(applied, "begin");
  Event(applied, "applied", 4);
  for (int i = 0; i < 10; ++i) {
    Episode(File("EXE", "P" + std::to_string(i) + ".EXE", static_cast<char>('b' + i)));
  }
  root.MakeDirs(kOlderFile);
  const std::string before = root.Read(kJournalFile);
  const AppliedJournal run(kJournal, "run");
  const CompactionResult result = run.CompactWhenLarge({0, 1, std::int64_t{1} << 20});
  EXPECT_TRUE(result.failed);
  EXPECT_FALSE(result.compacted);
  EXPECT_NE(result.error.find("vexilo-journal.1.jsonl"), std::string::npos) << result.error;
  EXPECT_EQ(root.Read(kJournalFile), before);
  EXPECT_FALSE(run.CompactWhenLarge({0, 1, std::int64_t{1} << 20}).failed) << "tried again";
  JournalEvent earlier;
  EXPECT_EQ(run.Lookup(applied, earlier), Past::AppliedNotConsumed);
  EXPECT_EQ(earlier.records, 4);
}

// A run compacts only a journal past its size, and goes on looking files up
// in the compacted one.
TEST_F(Compaction, ARunCompactsOnlyPastTheSizeAndReadsTheNewJournal) {
  const FileIdentity applied = File("FDS", "FDS_Maintenance.001", 'a');
  Event(applied, "begin");
  Event(applied, "applied", 4);
  for (int i = 0; i < 10; ++i) {
    Episode(File("EXE", "P" + std::to_string(i) + ".EXE", static_cast<char>('b' + i)));
  }
  const std::int64_t size = static_cast<std::int64_t>(root.Read(kJournalFile).size());
  const AppliedJournal run(kJournal, "run");
  JournalEvent earlier;
  ASSERT_EQ(run.Lookup(applied, earlier), Past::AppliedNotConsumed);
  EXPECT_FALSE(run.CompactWhenLarge({size + 1, 1, std::int64_t{1} << 20}).compacted);
  EXPECT_FALSE(root.Exists(kOlderFile));
  EXPECT_TRUE(run.CompactWhenLarge({size, 1, std::int64_t{1} << 20}).compacted);
  EXPECT_TRUE(root.Exists(kOlderFile));
  EXPECT_EQ(run.Lookup(applied, earlier), Past::AppliedNotConsumed);
  EXPECT_EQ(earlier.records, 4);
  std::string error;
  ASSERT_TRUE(run.Append(applied, {"consumed", 4, 4, "", ""}, error)) << error;
  EXPECT_EQ(run.Lookup(applied, earlier), Past::None);
}

}  // namespace
}  // namespace vexilo
