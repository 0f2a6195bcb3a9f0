/*
 * Tests for the three ways a numbered family of backups (stem.000 upward) gets a new newest
 * generation: ArchiveWithCopies, RotateCsvBackups and RotateAndReinstate. Each test builds files
 * under the OutputRun fixture's temporary root, calls an operation and reads the family back
 * through t.Family, a map from generation number to content. The Operations table lets the shared
 * ArchiveFamily tests run every variant through the same checks. It records whether a variant
 * shifts by copying or by renaming, because that decides how a gap in the family moves. Failure
 * tests block a target with a directory and check the single message the view receives and what
 * was left untouched.
 */
#include "output/archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "output_fixture.h"

namespace vexilo {
namespace {

using testing::OutputRun;

// Stems are the root-relative, forward-slash form of the Windows paths the operations take, so
// "C:\Store\BINmnt\PRS_BIN.000" is the file C/Store/BINmnt/PRS_BIN.000 under the root.
constexpr const char* kBin = "C/Store/BINmnt/PRS_BIN";
constexpr const char* kPlu = "C/Store/PLUmnt/FDN_Maintenance";
constexpr const char* kExp = "C/Store/EXPmnt/EXP_BIN";

// The content the fixture's WriteFamily gives generation n before any operation runs, so Old(n)
// identifies where a file came from.
std::string Old(int n) { return OutputRun::Generation("old", n); }

// One way of adding a generation, with what generation 000 must hold after it.
struct Operation {
  const char* name;
  const char* familyStem;  // relative to the root
  // True when each generation is copied one up rather than renamed. A copy leaves its source in
  // place, so the two kinds differ only where the family has a gap.
  bool shiftsByCopying;
  // Puts the source in place and sets the fixture's file marker and path before call runs.
  std::function<void(OutputRun&)> prepare;
  std::function<bool(OutputRun&)> call;
  // What generation 000 must hold afterwards.
  std::string expectedNewest;
};

// Four variants. The two RotateAndReinstate rows differ only in the marker: an Inbound source puts
// the inbound file's content at 000. An Archive source reinstates generation 003, so the newest is
// Old(3), the content 003 had before the shift, not what sits there after it.
std::vector<Operation> Operations() {
  return {
      {"ArchiveWithCopies from Inbound", kExp, true,
       [](OutputRun& t) {
         t.root.Write("C/Store/Inbound/EXP_BIN.007", "applied");
         t.file.marker = SourceMarker::Inbound;
       },
       [](OutputRun& t) {
         // Source directory, target directory and file name. The name's ".007" picks no
         // generation: the content still lands at 000.
         return ArchiveWithCopies(t.run, t.run.paths.inboundDir, t.run.paths.expDir, "EXP_BIN.007");
       },
       "applied"},
      {"RotateCsvBackups", kPlu, false,
       [](OutputRun& t) { t.root.Write("C/Store/PLUmnt/FDN_Maintenance.csv", "csv"); },
       [](OutputRun& t) {
         // The family stem is the csv path without ".csv", here kPlu.
         return RotateCsvBackups(t.run, "C:\\Store\\PLUmnt\\FDN_Maintenance.csv");
       },
       "csv"},
      {"RotateAndReinstate from Inbound", kBin, false,
       [](OutputRun& t) {
         t.root.Write("C/Store/Inbound/PRS_BIN.001", "applied");
         t.file.marker = SourceMarker::Inbound;
         t.file.path = "C:\\Store\\Inbound\\PRS_BIN.001";
       },
       [](OutputRun& t) {
         return RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000");
       },
       "applied"},
      {"RotateAndReinstate from the archive", kBin, false,
       [](OutputRun& t) {
         t.file.marker = SourceMarker::Archive;
         t.file.path = "C:\\Store\\BINmnt\\PRS_BIN.003";
       },
       [](OutputRun& t) {
         return RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000");
       },
       Old(3)},
  };
}

// A full family of 101 generations (000..100) stays at 101 after any operation. So old 100 is
// dropped, each of 0..99 moves to n+1, and 000 gets the new content.
TEST(ArchiveFamily, FullFamilyDropsTheOldestAndMovesEveryOtherUp) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    OutputRun t;
    t.WriteFamily(op.familyStem, 0, 100);
    op.prepare(t);
    ASSERT_TRUE(op.call(t));
    const auto family = t.Family(op.familyStem);
    // Exactly 101 entries means nothing was written at 101.
    ASSERT_EQ(family.size(), 101u);
    EXPECT_EQ(family.at(0), op.expectedNewest);
    for (int n = 1; n <= 100; ++n) EXPECT_EQ(family.at(n), Old(n - 1)) << "generation " << n;
    EXPECT_TRUE(t.view.messages.empty());
  }
}

// Generation 5 is missing, with 0..4 and 6..8 present. Copying fills 5 from 4 and leaves 6
// untouched while also copying it to 7, so the gap closes. Renaming moves 6 to 7 and leaves 6
// empty, so the gap moves up one.
TEST(ArchiveFamily, GapClosesWhenCopyingAndMovesUpWhenRenaming) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    OutputRun t;
    t.WriteFamily(op.familyStem, 0, 4);
    t.WriteFamily(op.familyStem, 6, 8);
    op.prepare(t);
    ASSERT_TRUE(op.call(t));
    const auto family = t.Family(op.familyStem);
    EXPECT_EQ(family.at(5), Old(4));
    if (op.shiftsByCopying) {
      EXPECT_EQ(family.at(6), Old(6));
      EXPECT_EQ(family.at(7), Old(6));
    } else {
      EXPECT_FALSE(family.contains(6));
      EXPECT_EQ(family.at(7), Old(6));
    }
    // The highest generation, 8, moves to 9, and nothing appears at 10.
    EXPECT_EQ(family.at(9), Old(8));
    EXPECT_FALSE(family.contains(10));
  }
}

// A directory named PRS_BIN.003 stands where generation 002 must be renamed to.
TEST(ArchiveFamily, RenameBlockedByAnEntryInTheWayIsReportedAndStopsTheRotation) {
  // A directory where generation 003 must be free: renaming 002 onto it fails.
  const std::vector<std::pair<const char*, std::function<bool(OutputRun&)>>> cases = {
      {"RotateCsvBackups",
       [](OutputRun& t) {
         t.root.Write("C/Store/BINmnt/PRS_BIN.csv", "csv");
         return RotateCsvBackups(t.run, "C:\\Store\\BINmnt\\PRS_BIN.csv");
       }},
      {"RotateAndReinstate",
       [](OutputRun& t) {
         t.root.Write("C/Store/Inbound/PRS_BIN.001", "applied");
         t.file.marker = SourceMarker::Inbound;
         t.file.path = "C:\\Store\\Inbound\\PRS_BIN.001";
         return RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000");
       }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    OutputRun t;
    // Both cases run with run.state.unattended set.
    t.run.state.unattended = true;
    t.WriteFamily(kBin, 0, 2);
    t.root.MakeDirs("C/Store/BINmnt/PRS_BIN.003");
    EXPECT_FALSE(call(t));
    ASSERT_EQ(t.view.messages.size(), 1u);
    // The single message names the blocked source, 002, then the target 003 followed by "]: " and
    // the error text.
    EXPECT_NE(t.view.messages[0].find("C:\\Store\\BINmnt\\PRS_BIN.002"), std::string::npos);
    EXPECT_NE(t.view.messages[0].find("PRS_BIN.003]: "), std::string::npos) << "error text follows";
    EXPECT_TRUE(t.run.report.Failed());
    // Nothing after the failed rename was done: the lower generations stay.
    const auto family = t.Family(kBin);
    // Renaming works from the top down, so 002 -> 003 is the first step. Since it failed, 001 and
    // 000 were never moved.
    EXPECT_EQ(family.at(0), Old(0));
    EXPECT_EQ(family.at(1), Old(1));
    EXPECT_EQ(family.at(2), Old(2));
    // Only the RotateAndReinstate case writes an inbound file, and it is left as it was. The csv
    // case has none, so the read is expected to be empty.
    EXPECT_EQ(t.root.Read("C/Store/Inbound/PRS_BIN.001"),
              name == std::string("RotateAndReinstate") ? "applied" : "");
  }
}

// A directory at generation 000 makes the last step, copying the new content onto the newest, fail
// in each operation.
TEST(ArchiveFamily, FailedCopyOntoNewestGenerationIsReported) {
  const std::vector<std::pair<const char*, std::function<bool(OutputRun&)>>> cases = {
      {"ArchiveWithCopies",
       [](OutputRun& t) {
         t.root.Write("C/Store/Inbound/EXP_BIN.001", "applied");
         t.root.MakeDirs("C/Store/EXPmnt/EXP_BIN.000");
         return ArchiveWithCopies(t.run, t.run.paths.inboundDir, t.run.paths.expDir, "EXP_BIN.001");
       }},
      {"RotateCsvBackups",
       [](OutputRun& t) {
         t.root.Write("C/Store/FDSmnt/FDS_Maintenance.csv", "csv");
         t.root.MakeDirs("C/Store/FDSmnt/FDS_Maintenance.000");
         return RotateCsvBackups(t.run, "C:\\Store\\FDSmnt\\FDS_Maintenance.csv");
       }},
      {"RotateAndReinstate",
       [](OutputRun& t) {
         t.root.Write("C/Store/Inbound/PRS_BIN.001", "applied");
         t.root.MakeDirs("C/Store/BINmnt/PRS_BIN.000");
         t.file.marker = SourceMarker::Inbound;
         t.file.path = "C:\\Store\\Inbound\\PRS_BIN.001";
         return RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000");
       }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    OutputRun t;
    EXPECT_FALSE(call(t));
    ASSERT_EQ(t.view.messages.size(), 1u);
    // rfind with position 0 is a prefix test: the message must begin with "Could not copy [".
    EXPECT_EQ(t.view.messages[0].rfind("Could not copy [", 0), 0u) << t.view.messages[0];
  }
}

// A directory at 003 blocks copying 002 up. The message names 002, the inbound source keeps its
// content, and 000 still holds Old(0), so nothing reached the newest.
TEST(ArchiveWithCopies, FailedShiftCopyIsReportedAndLeavesTheSourceAlone) {
  OutputRun t;
  t.WriteFamily(kExp, 0, 2);
  t.root.MakeDirs("C/Store/EXPmnt/EXP_BIN.003");
  t.root.Write("C/Store/Inbound/EXP_BIN.001", "applied");
  EXPECT_FALSE(ArchiveWithCopies(t.run, t.run.paths.inboundDir, t.run.paths.expDir, "EXP_BIN.001"));
  ASSERT_EQ(t.view.messages.size(), 1u);
  EXPECT_NE(t.view.messages[0].find("EXP_BIN.002"), std::string::npos);
  EXPECT_EQ(t.root.Read("C/Store/Inbound/EXP_BIN.001"), "applied");
  EXPECT_EQ(t.Family(kExp).at(0), Old(0));
}

// The source is a generation of the target family itself. Its content is taken as it was before
// the shift: .002 puts Old(2) at 000 although 002 holds Old(1) afterwards. Applying .000 leaves
// Old(0) at both 000 and 001, and the family grows from 0..3 to 0..4.
TEST(ArchiveWithCopies, AppliedArchiveGenerationBecomesTheNewest) {
  struct Case {
    const char* fileName;
    std::map<int, std::string> expected;
  };
  const Case cases[] = {
      {"EXP_BIN.002", {{0, Old(2)}, {1, Old(0)}, {2, Old(1)}, {3, Old(2)}, {4, Old(3)}}},
      {"EXP_BIN.000", {{0, Old(0)}, {1, Old(0)}, {2, Old(1)}, {3, Old(2)}, {4, Old(3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    OutputRun t;
    t.WriteFamily(kExp, 0, 3);
    t.file.marker = SourceMarker::Archive;
    ASSERT_TRUE(ArchiveWithCopies(t.run, t.run.paths.expDir, t.run.paths.expDir, c.fileName));
    EXPECT_EQ(t.Family(kExp), c.expected);
  }
}

// Generation 100 is the one the shift drops, yet its content still ends up at 000 while Old(99)
// moves into 100.
TEST(ArchiveWithCopies, AppliedOldestGenerationIsKeptAsTheNewest) {
  OutputRun t;
  t.WriteFamily(kExp, 0, 100);
  ASSERT_TRUE(ArchiveWithCopies(t.run, t.run.paths.expDir, t.run.paths.expDir, "EXP_BIN.100"));
  const auto family = t.Family(kExp);
  EXPECT_EQ(family.at(0), Old(100));
  EXPECT_EQ(family.at(100), Old(99));
}

// With no dot the whole name is the stem: WriteFamily(..., 0, 0) makes RECIPES.000 only, and the
// result is 000 = "applied", 001 = Old(0).
TEST(ArchiveWithCopies, NameWithoutDotIsItsOwnBase) {
  OutputRun t;
  t.root.Write("C/Store/Inbound/RECIPES", "applied");
  t.WriteFamily("C/Store/EXPmnt/RECIPES", 0, 0);
  ASSERT_TRUE(ArchiveWithCopies(t.run, t.run.paths.inboundDir, t.run.paths.expDir, "RECIPES"));
  EXPECT_EQ(t.Family("C/Store/EXPmnt/RECIPES"),
            (std::map<int, std::string>{{0, "applied"}, {1, Old(0)}}));
  // The view's wait was begun once and ended again, leaving its depth at 0.
  EXPECT_EQ(t.view.waitCount, 1);
  EXPECT_EQ(t.view.waitDepth, 0);
}

// The generation number comes from the end of the source path. After the renaming shift the
// content that was at n sits at n+1 and is copied to 000: .003 gives Old(3) and .000 gives Old(0)
// at both 000 and 001. For .150 the family 0..4 has become 1..5, so nothing is found: the call
// returns false, posts one message and leaves no 000.
TEST(RotateAndReinstate, ReinstatesTheGenerationNamedByTheSourcePath) {
  struct Case {
    const char* sourcePath;
    bool ok;
    std::map<int, std::string> expected;  // generations 0..5 checked
  };
  const Case cases[] = {
      {"C:\\Store\\BINmnt\\PRS_BIN.003",
       true,
       {{0, Old(3)}, {1, Old(0)}, {2, Old(1)}, {3, Old(2)}, {4, Old(3)}, {5, Old(4)}}},
      {"C:\\Store\\BINmnt\\PRS_BIN.000",
       true,
       {{0, Old(0)}, {1, Old(0)}, {2, Old(1)}, {3, Old(2)}, {4, Old(3)}, {5, Old(4)}}},
      // Non-digits at the end read as generation 0.
      {"C:\\Store\\BINmnt\\PRS_BIN.ABC",
       true,
       {{0, Old(0)}, {1, Old(0)}, {2, Old(1)}, {3, Old(2)}, {4, Old(3)}, {5, Old(4)}}},
      // Generation 150 cannot be there after the shift: reported, no 000.
      {"C:\\Store\\BINmnt\\PRS_BIN.150",
       false,
       {{1, Old(0)}, {2, Old(1)}, {3, Old(2)}, {4, Old(3)}, {5, Old(4)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sourcePath);
    OutputRun t;
    t.WriteFamily(kBin, 0, 4);
    t.file.marker = SourceMarker::Archive;
    t.file.path = c.sourcePath;
    EXPECT_EQ(RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000"), c.ok);
    EXPECT_EQ(t.Family(kBin), c.expected);
    EXPECT_EQ(t.view.messages.size(), c.ok ? 0u : 1u);
  }
}

// The inbound file's content becomes 000 above the shifted family, and the inbound file itself
// stays, as the stream message says.
TEST(RotateAndReinstate, InboundFileBecomesTheNewestAboveTheOldFamily) {
  OutputRun t;
  t.WriteFamily(kBin, 0, 2);
  t.root.Write("C/Store/Inbound/PRS_BIN.001", "applied");
  t.file.marker = SourceMarker::Inbound;
  t.file.path = "C:\\Store\\Inbound\\PRS_BIN.001";
  ASSERT_TRUE(RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000"));
  EXPECT_EQ(t.Family(kBin),
            (std::map<int, std::string>{{0, "applied"}, {1, Old(0)}, {2, Old(1)}, {3, Old(2)}}));
  EXPECT_EQ(t.root.Read("C/Store/Inbound/PRS_BIN.001"), "applied") << "the caller consumes it";
}

// Old 100 is renamed out of the family, yet its content still becomes 000, and 100 now holds
// Old(99).
TEST(RotateAndReinstate, AppliedOldestGenerationIsKeptAsTheNewest) {
  OutputRun t;
  t.WriteFamily(kBin, 0, 100);
  t.file.marker = SourceMarker::Archive;
  t.file.path = "C:\\Store\\BINmnt\\PRS_BIN.100";
  ASSERT_TRUE(RotateAndReinstate(t.run, t.file, "C:\\Store\\BINmnt\\PRS_BIN.000"));
  const auto family = t.Family(kBin);
  EXPECT_EQ(family.at(0), Old(100));
  EXPECT_EQ(family.at(100), Old(99));
}

// With no csv the family still shifts (0,1 -> 1,2). The call reports success, leaves 000 absent
// and posts no message.
TEST(RotateCsvBackups, MissingCsvStillRotatesAndLeavesNoNewest) {
  OutputRun t;
  t.WriteFamily(kPlu, 0, 1);
  ASSERT_TRUE(RotateCsvBackups(t.run, "C:\\Store\\PLUmnt\\FDN_Maintenance.csv"));
  EXPECT_EQ(t.Family(kPlu), (std::map<int, std::string>{{1, Old(0)}, {2, Old(1)}}));
  EXPECT_TRUE(t.view.messages.empty());
}

// Both RotateCsvBackups and RotateAndReinstate leave a path of at most 10 characters alone: no 001
// appears, though both still return true. The 11-character path rotates 000 to 001.
TEST(ArchiveFamily, PathsOfTenCharactersOrFewerAreLeftAlone) {
  // "C:\A\B.csv" has 10 characters, "C:\A\BB.csv" 11.
  struct Case {
    const char* path;
    const char* stem;
    bool rotated;
  };
  const Case cases[] = {{"C:\\A\\B.csv", "C/A/B", false}, {"C:\\A\\BB.csv", "C/A/BB", true}};
  for (const Case& c : cases) {
    for (bool reinstate : {false, true}) {
      SCOPED_TRACE(std::string(c.path) + (reinstate ? " reinstate" : " csv"));
      OutputRun t;
      t.WriteFamily(c.stem, 0, 0);
      t.root.Write(std::string(c.stem) + ".csv", "csv");
      t.file.marker = SourceMarker::Archive;
      t.file.path = "C:\\Store\\BINmnt\\PRS_BIN.000";
      EXPECT_TRUE(reinstate ? RotateAndReinstate(t.run, t.file, c.path)
                            : RotateCsvBackups(t.run, c.path));
      EXPECT_EQ(t.Family(c.stem).contains(1), c.rotated);
    }
  }
}

}  // namespace
}  // namespace vexilo
