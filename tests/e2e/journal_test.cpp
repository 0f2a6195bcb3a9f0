// The store's journal as runs meet it over months: a file applied by a run
// that died before consuming it is finished by the next run and never
// applied twice, whatever its name holds, whatever became of its time and
// whatever earlier lines hold; a journal that cannot be read (or is no
// regular file) applies nothing and says so, in runs and in the status; and
// a run killed at any point of a compaction loses no event.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/digest.h"
#include "support/case_name.h"
#include "support/journal_limits.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

constexpr const char* kJournal = "C/Store/vexilo-journal.jsonl";
constexpr const char* kOlder = "C/Store/vexilo-journal.1.jsonl";
constexpr const char* kTool = "#!/bin/sh\necho tool\n";

bool HaveStrace() { return std::system("command -v strace >/dev/null 2>&1") == 0; }

// `program` on the store of `root` (this machine's, named localhost), under
// `prefix` (a tracer), given up after 20 s: a run that hangs fails.
std::string Importer(const TempRoot& root, const std::string& args, const std::string& prefix = "",
                     const std::string& program = "vexilo-import") {
  return "cd '" + root.path() + "' && timeout 20 " + prefix + " env VEXILO_ROOT='" + root.path() +
         "' VEXILO_COMPUTERNAME=localhost '" + BinPath(program) + "' " + args;
}

// The importer killed right after it recorded the file applied, before the
// file was consumed (at its first unlink, the delete from Inbound).
ProgramResult KilledAfterApplying(const TempRoot& root, const std::string& program) {
  return RunCommand(Importer(
      root, "localhost EXE",
      "strace -f -qq -o /dev/null -e trace=unlink -e inject=unlink:signal=KILL:when=1", program));
}

std::vector<std::string> Lines(const std::string& content) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end; (end = content.find('\n', begin)) != std::string::npos; begin = end + 1) {
    lines.push_back(content.substr(begin, end - begin));
  }
  return lines;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A file applied by a run that died before consuming it is finished by the
// next run without being applied again (one "begin" in all), also when its
// name is not UTF-8, when its time changed in between, and when an earlier
// line of the journal holds a Ctrl-Z.
struct RecoveryCase {
  const char* name;
  const char* file;
  std::string journalBefore;  // what the journal held before the first run
  bool touchBetween;          // the file's time changed between the runs
};

class JournalRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(JournalRecovery, AFileAppliedBeforeACrashIsNeverAppliedAgain) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const RecoveryCase& c = GetParam();
  TempRoot root("localhost");
  root.MakeStoreTree();
  const std::string waiting = std::string("C/Store/Inbound/") + c.file;
  root.Write(waiting, kTool);
  if (!c.journalBefore.empty()) root.Write(kJournal, c.journalBefore);

  const ProgramResult killed = KilledAfterApplying(root, "vexilo-import");
  ASSERT_NE(killed.exitStatus, 0) << killed.err;
  ASSERT_TRUE(root.Exists(waiting)) << "killed before the consume";
  ASSERT_EQ(Count(root.Read(kJournal), "\"event\":\"applied\""), 1u) << root.Read(kJournal);

  if (c.touchBetween) {
    const timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimes(root.At(waiting).c_str(), hourAgo), 0);
  }
  const ProgramResult next = RunCommand(Importer(root, "localhost EXE"));
  EXPECT_EQ(next.exitStatus, 0) << next.err;
  EXPECT_NE(next.err.find("without being applied again"), std::string::npos) << next.err;
  EXPECT_FALSE(root.Exists(waiting));
  const std::string journal = root.Read(kJournal);
  EXPECT_EQ(Count(journal, "\"event\":\"begin\""), 1u) << "applied again:\n" << journal;
  EXPECT_EQ(Count(journal, "\"event\":\"consumed\""), 1u) << journal;
}

INSTANTIATE_TEST_SUITE_P(
    Journal, JournalRecovery,
    ::testing::Values(RecoveryCase{"Plain", "TOOL.EXE", "", false},
                      RecoveryCase{"NameNotUtf8", "caf\xe9\xff.EXE", "", false},
                      RecoveryCase{"TimeChanged", "TOOL.EXE", "", true},
                      RecoveryCase{"CtrlZLineBefore", "TOOL.EXE",
                                   "{\"kind\":\"EXE\",\"event\":\"left-waiting\"}\n\x1a\n", false},
                      RecoveryCase{"CtrlZEndBefore", "TOOL.EXE",
                                   "{\"kind\":\"EXE\",\"event\":\"left-waiting\"}\x1a\n", false}),
    [](const ::testing::TestParamInfo<RecoveryCase>& p) { return std::string(p.param.name); });

// A journal that cannot be read, after a run applied a file and died before
// consuming it: the next run applies nothing, exits 1 and names the journal;
// the status says the same. Nothing waits on a pipe in the journal's place.
struct UnreadableCase {
  const char* name;
  // Puts something in place of the journal (moved aside to `aside`), or
  // returns the tracer that makes its reads fail.
  std::string (*spoil)(const TempRoot& root);
};

class JournalFailsClosed : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(JournalFailsClosed, NothingIsAppliedAndTheCauseNamesTheJournal) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const UnreadableCase& c = GetParam();
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/TOOL.EXE", kTool);
  ASSERT_NE(KilledAfterApplying(root, "vexilo-import").exitStatus, 0);
  ASSERT_TRUE(root.Exists("C/Store/Inbound/TOOL.EXE"));
  ASSERT_EQ(::unlink(root.At("C/POS/TOOL.EXE").c_str()), 0) << "installed before the kill";

  const std::string tracer = c.spoil(root);
  const ProgramResult next = RunCommand(Importer(root, "localhost EXE", tracer));
  EXPECT_EQ(next.exitStatus, 1) << next.err;
  EXPECT_NE(next.err.find("The store's journal [C:\\Store\\vexilo-journal.jsonl] cannot be read"),
            std::string::npos)
      << next.err;
  EXPECT_TRUE(root.Exists("C/Store/Inbound/TOOL.EXE")) << "consumed on a guess";
  EXPECT_FALSE(root.Exists("C/POS/TOOL.EXE")) << "applied again";

  const ProgramResult status = RunCommand(Importer(root, "--status localhost", tracer));
  EXPECT_EQ(status.exitStatus, 1) << status.out << status.err;
  EXPECT_NE(status.err.find("The store's journal [C:\\Store\\vexilo-journal.jsonl] cannot be read"),
            std::string::npos)
      << status.err;
  EXPECT_NE(status.out.find("EXE  last journal event: unknown (the journal cannot be read)"),
            std::string::npos)
      << status.out;
}

INSTANTIATE_TEST_SUITE_P(
    Journal, JournalFailsClosed,
    ::testing::Values(UnreadableCase{"Pipe",
                                     [](const TempRoot& root) {
                                       EXPECT_EQ(::rename(root.At(kJournal).c_str(),
                                                          root.At("aside.jsonl").c_str()),
                                                 0);
                                       EXPECT_EQ(::mkfifo(root.At(kJournal).c_str(), 0644), 0);
                                       return std::string();
                                     }},
                      UnreadableCase{"Directory",
                                     [](const TempRoot& root) {
                                       EXPECT_EQ(::rename(root.At(kJournal).c_str(),
                                                          root.At("aside.jsonl").c_str()),
                                                 0);
                                       EXPECT_EQ(::mkdir(root.At(kJournal).c_str(), 0755), 0);
                                       return std::string();
                                     }},
                      // Readable by nobody, writable still: every read of it fails.
                      UnreadableCase{
                          "ReadsFail",
                          [](const TempRoot& root) {
                            return "strace -f -qq -o /dev/null -P '" + root.At(kJournal) +
                                   "' -e trace=read,pread64 -e inject=read,pread64:error=EIO";
                          }}),
    [](const ::testing::TestParamInfo<UnreadableCase>& p) { return std::string(p.param.name); });

// Lines that are not events are counted where store IT looks; the lines
// after them are read.
TEST(JournalStatus, BadLinesAreCountedAndTheLinesAfterThemRead) {
  TempRoot root("localhost");
  root.MakeStoreTree();
  root.Write(kJournal,
             "{\"time\":\"2026-12-01T10:00:00Z\",\"kind\":\"FDN\",\"file\":\"FDN_Maintenance.001\","
             "\"event\":\"consumed\",\"records\":3,\"of\":3}\n"
             "garbage\n\x1a\n"
             "{\"time\":\"2026-12-02T10:00:00Z\",\"kind\":\"EXE\",\"file\":\"TOOL.EXE\","
             "\"event\":\"consumed\",\"records\":1,\"of\":1}\n");
  const ProgramResult text = RunCommand(Importer(root, "--status localhost"));
  EXPECT_EQ(text.exitStatus, 0) << text.err;
  EXPECT_NE(text.out.find("Journal  2 bad lines skipped in C:\\Store\\vexilo-journal.jsonl"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("EXE  last journal event: 2026-12-02T10:00:00Z  consumed  TOOL.EXE"),
            std::string::npos)
      << text.out;
  const ProgramResult json = RunCommand(Importer(root, "--status --json localhost"));
  EXPECT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_NE(json.err.find("Journal  2 bad lines skipped"), std::string::npos) << json.err;
  EXPECT_EQ(Count(json.out, "\n"), 7u) << json.out;
}

// A journal past its size is compacted at the start of a run. Killed at
// any of the compaction's system calls, a run loses no line (each is in the
// journal or in its older generation), keeps every event of the file that
// was applied and not consumed in the journal, leaves the older generation
// as it was or whole, and the next run finishes that file without applying
// it again.
class JournalCompactionFaults : public ::testing::TestWithParam<std::string> {
 protected:
  static std::string Line(const std::string& event, const std::string& file,
                          const std::string& digest, std::size_t size) {
    return "{\"archive\":\"\",\"cause\":\"\",\"digest\":\"" + digest + "\",\"event\":\"" + event +
           "\",\"file\":\"" + file +
           "\",\"kind\":\"EXE\",\"mtime\":1700000000,\"of\":1,\"records\":1,\"run\":\"old\","
           "\"size\":" +
           std::to_string(size) + ",\"time\":\"2026-01-01T00:00:00Z\"}\n";
  }
  // A store with TOOL.EXE applied and not consumed long ago, then history
  // enough to pass the test build's compaction size; the journal's text.
  static std::string Prepare(const TempRoot& root) {
    root.MakeStoreTree();
    root.Write("C/Store/Inbound/TOOL.EXE", kTool);
    const std::string digest = platform::Sha256Hex(kTool);
    std::string journal = Line("begin", "TOOL.EXE", digest, std::string(kTool).size()) +
                          Line("applied", "TOOL.EXE", digest, std::string(kTool).size());
    for (int i = 0; journal.size() < 2 * testing::kTestJournalCompactAt; ++i) {
      const std::string name = "P" + std::to_string(i) + ".EXE";
      const std::string other = platform::Sha256Hex(name);
      for (const char* event : {"begin", "applied", "consumed"})
        journal += Line(event, name, other, 9);
    }
    root.Write(kJournal, journal);
    return journal;
  }
  static std::string Run(const TempRoot& root, const std::string& tracer) {
    return Importer(root, "localhost EXE", tracer, "vexilo-import-test");
  }
};

TEST_P(JournalCompactionFaults, ARunKilledWhileCompactingLosesNoEvent) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::string& syscall = GetParam();
  // An undisturbed run: what the older generation becomes, and which calls
  // of `syscall` are the compaction's (those naming the journal's files,
  // and the directory sync after each).
  std::string olderWhole;
  std::vector<int> boundaries;
  {
    TempRoot root("localhost");
    Prepare(root);
    const std::string trace = root.At("calls.trace");
    const ProgramResult clean =
        RunCommand(Run(root, "strace -f -qq -y -o '" + trace + "' -e trace=" + syscall));
    ASSERT_EQ(clean.exitStatus, 0) << clean.err;
    olderWhole = root.Read(kOlder);
    ASSERT_FALSE(olderWhole.empty()) << "no compaction";
    const std::vector<std::string> calls = Lines(root.Read("calls.trace"));
    std::set<int> chosen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].find("vexilo-journal") == std::string::npos) continue;
      chosen.insert(static_cast<int>(i) + 1);
      if (syscall == "fsync") chosen.insert(static_cast<int>(i) + 2);
    }
    boundaries.assign(chosen.begin(), chosen.end());
    ASSERT_FALSE(boundaries.empty()) << root.Read("calls.trace");
  }
  for (const int when : boundaries) {
    SCOPED_TRACE(syscall + " #" + std::to_string(when));
    TempRoot root("localhost");
    const std::vector<std::string> before = Lines(Prepare(root));
    RunCommand(Run(root, "strace -f -qq -o /dev/null -e trace=" + syscall + " -e inject=" +
                             syscall + ":signal=KILL:when=" + std::to_string(when)));
    const std::string journal = root.Read(kJournal);
    const std::string older = root.Exists(kOlder) ? root.Read(kOlder) : "";
    EXPECT_TRUE(older.empty() || older == olderWhole) << "the older generation is half written";
    std::set<std::string> now;
    for (const std::string& line : Lines(journal)) now.insert(line);
    for (const std::string& line : Lines(older)) now.insert(line);
    for (const std::string& line : before) {
      ASSERT_EQ(now.count(line), 1u) << "lost: " << line;
    }
    // The file applied and not consumed keeps its events in the journal.
    EXPECT_NE(journal.find(before[0] + "\n"), std::string::npos) << journal;
    EXPECT_NE(journal.find(before[1] + "\n"), std::string::npos) << journal;

    const ProgramResult next = RunCommand(Run(root, ""));
    EXPECT_EQ(next.exitStatus, 0) << next.err;
    EXPECT_FALSE(root.Exists("C/Store/Inbound/TOOL.EXE"));
    const std::string all = root.Read(kJournal) + root.Read(kOlder);
    EXPECT_EQ(Count(all, "\"event\":\"begin\",\"file\":\"TOOL.EXE\""), 1u) << "applied again";
  }
}

INSTANTIATE_TEST_SUITE_P(Journal, JournalCompactionFaults,
                         ::testing::Values("openat", "write", "fsync", "rename"),
                         [](const ::testing::TestParamInfo<std::string>& p) {
                           return testing::CaseName(p.param);
                         });

}  // namespace
}  // namespace vexilo
