// The stock-posting tool as the importer starts it: in a directory holding
// FDS_Maintenance.csv, with the arguments INV-R FDS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

// The header line every tool input starts with: fourteen column names, ended by a carriage return
// and line feed like the data lines below.
constexpr const char* kHeader =
    "Item,Description,Location,PurcUnits,InvUnits,MenuUnits,P2I,I2M,Price,Vendor,Day,ROP,ROQ,"
    "MOQ\r\n";

// Each test gets a fresh temporary root. The tool runs as a separate program through a shell, so
// the tests see only its exit status, its output streams and the files it leaves.
class StockPost : public ::testing::Test {
 protected:
  // Changes into POS first, because the tool looks for its input in its working directory. The
  // arguments are appended unquoted, so a test can pass several words, none, or the wrong ones.
  ProgramResult Post(const std::string& arguments = "INV-R FDS") const {
    return RunCommand("cd '" + root.At("POS") + "' && '" + testing::BinPath("StockPost.exe") +
                      "' " + arguments);
  }

  // The journal's lines, each split at its tabs.
  std::vector<std::vector<std::string>> Journal() const {
    // A line without a tab gives one field. A trailing tab gives an empty last field, which is how
    // a missing MOQ shows up as journal[1][15] == "".
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(root.Read("POS/StockPost.journal"));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
      }
      fields.push_back(line.substr(start));
      lines.push_back(fields);
    }
    return lines;
  }

  TempRoot root;
};

// The lowercase file name is still found. The line without enough columns is passed over without a
// message or a non-zero count of rejections, the leading and trailing spaces of "  200 " go, and
// ".03" is taken as a price. Exit status 1 is what a successful post gives here.
TEST_F(StockPost, PostsEveryItemOfAValidFile) {
  root.Write("POS/fds_maintenance.CSV",
             std::string(kHeader) +
                 "100,Flour~ white,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n"
                 "short line\r\n"
                 "  200 ,Sugar,Dry store,BAG,LB,OZ,25,16,.03,Mill,1,5,10\r\n");
  const ProgramResult result = Post();
  EXPECT_EQ(result.exitStatus, 1) << result.err;
  EXPECT_EQ(result.err, "");
  const auto journal = Journal();
  ASSERT_EQ(journal.size(), 2u);
  ASSERT_EQ(journal[0].size(), 16u);
  EXPECT_EQ(std::vector<std::string>(journal[0].begin() + 1, journal[0].end()),
            (std::vector<std::string>{"2", "100", "Flour, white", "Dry store", "BAG", "LB", "OZ",
                                      "50", "16", "0.02", "Mill", "1", "10", "20", "5"}));
  EXPECT_EQ(journal[0][0].size(), 20u) << "posted-at YYYY-MM-DDTHH:MM:SSZ";
  EXPECT_EQ(journal[1][1], "4");
  EXPECT_EQ(journal[1][2], "200");
  EXPECT_EQ(journal[1][15], "") << "MOQ not given";

  // Posting again appends.
  EXPECT_EQ(Post().exitStatus, 1);
  EXPECT_EQ(Journal().size(), 4u);
}

TEST_F(StockPost, RejectsBadLinesWithTheirReasonsAndPostsTheRest) {
  root.Write("POS/FDS_Maintenance.csv",
             std::string(kHeader) +
                 ",No item,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\n"
                 "300,Salt,Dry store,BAG,LB,OZ,many,16,0.02,Mill,1,10,20,5\n"
                 "400,Oil,Dry store,CAN,L,ML,4,1000,0.01,Mill,1,x1,2,1\n"
                 "500,Rice,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\n");
  const ProgramResult result = Post();
  EXPECT_EQ(result.exitStatus, 2);
  EXPECT_NE(result.err.find("line 2 rejected: no item number"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("line 3 rejected: purchase->inventory factor is not a number"),
            std::string::npos);
  EXPECT_NE(result.err.find("line 4 rejected: ROP is not a number"), std::string::npos);
  EXPECT_NE(result.err.find("3 of 4 lines rejected"), std::string::npos);
  const auto journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0][2], "500");
}

// A file with no data lines still exits 1, and no journal file is created at all.
TEST_F(StockPost, HeaderOnlyFileIsPostedWithoutJournal) {
  root.Write("POS/FDS_Maintenance.csv", kHeader);
  EXPECT_EQ(Post().exitStatus, 1);
  EXPECT_FALSE(root.Exists("POS/StockPost.journal"));
}

// A missing input exits 3. Every wrong argument list exits 4, including lowercase "fds" and the
// two words swapped. Asking for help exits 0 and names the journal on standard output.
TEST_F(StockPost, MissingFileAndBadArgumentsAreFailures) {
  root.MakeDirs("POS");
  const ProgramResult missing = Post();
  EXPECT_EQ(missing.exitStatus, 3);
  EXPECT_NE(missing.err.find("FDS_Maintenance.csv not found"), std::string::npos);

  root.Write("POS/FDS_Maintenance.csv", kHeader);
  for (const char* arguments : {"", "INV-R", "INV-R fds", "INV-R FDS extra", "FDS INV-R"}) {
    SCOPED_TRACE(arguments);
    const ProgramResult result = Post(arguments);
    EXPECT_EQ(result.exitStatus, 4);
    EXPECT_NE(result.err.find("usage: StockPost.exe INV-R FDS"), std::string::npos);
  }
  const ProgramResult help = Post("--help");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_NE(help.out.find("StockPost.journal"), std::string::npos);
}

// A journal that cannot take the whole file takes none of it: what was
// written is cut off again, and the exit status says nothing was posted, so
// that the importer may hand the same file over again without posting a line
// twice. Only when the cut fails too does the status say part may be posted.
TEST_F(StockPost, AJournalThatCannotTakeTheWholeFileTakesNoneOfIt) {
  // One way of failing the journal write: the shell words placed before the tool, and what the
  // status and journal must show afterwards.
  struct Case {
    const char* name;
    std::string prefix;  // what starts the tool
    bool traced;         // needs strace
    int exitStatus;
    bool journalAsBefore;
  };
  // The leak check of a sanitized build cannot run under a tracer.
  const std::string underStrace =
      "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"; "
      "exec strace -qq -o /dev/null -e trace=fsync";
  // The first case limits the file size to one block and ignores the signal, so an over-long write
  // fails with an error instead of killing the tool. Without "when=1" every fsync fails, so the
  // sync after the cut fails too, and the status becomes 6.
  const Case cases[] = {
      // A file size limit lets the first write in part and fails the next.
      {"the disk fills half-way", "trap '' XFSZ; ulimit -f 1; exec", false, 5, true},
      {"the sync fails", underStrace + std::string(" -e inject=fsync:error=EIO:when=1"), true, 5,
       true},
      {"the sync fails, and so does the cut's",
       underStrace + std::string(" -e inject=fsync:error=EIO"), true, 6, false},
  };
  // Twenty data lines, so the new lines are more than the one-block limit has room for after the
  // earlier 400 bytes.
  std::string file = kHeader;
  for (int item = 100; item < 120; ++item)
    file += std::to_string(item) + ",Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\r\n";
  root.Write("POS/FDS_Maintenance.csv", file);
  // Earlier journal content, 400 bytes ending at a line feed. It is rewritten before each case, so
  // each case is checked against the same starting point.
  const std::string earlier = std::string(400 - 1, 'x') + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GTEST_SKIP returns from the whole test, so any case after this one is skipped as well.
    if (c.traced && ::system("command -v strace >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace is not installed";
    }
    root.Write("POS/StockPost.journal", earlier);
    // The parentheses run the prefix and the tool in a subshell, so the size limit and the tracer
    // apply to the tool only.
    const ProgramResult result = RunCommand("cd '" + root.At("POS") + "' && (" + c.prefix + " '" +
                                            testing::BinPath("StockPost.exe") + "' INV-R FDS)");
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.err;
    // In the last case the journal's content is left unchecked; only the message is required.
    if (c.journalAsBefore) {
      EXPECT_EQ(root.Read("POS/StockPost.journal"), earlier);
      EXPECT_NE(result.err.find("nothing was posted"), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find("part of the file may be posted"), std::string::npos) << result.err;
    }
  }
}

// A directory in the journal's place cannot be written, so the run exits 5 and names the journal
// in its message.
TEST_F(StockPost, UnwritableJournalIsAFailure) {
  root.Write("POS/FDS_Maintenance.csv",
             std::string(kHeader) + "100,Flour,Dry store,BAG,LB,OZ,50,16,0.02,Mill,1,10,20,5\n");
  root.MakeDirs("POS/StockPost.journal");
  const ProgramResult result = Post();
  EXPECT_EQ(result.exitStatus, 5);
  EXPECT_NE(result.err.find("StockPost.journal"), std::string::npos);
}

}  // namespace
}  // namespace vexilo
