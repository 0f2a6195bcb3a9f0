// vexilo-soak's checks catch what they are there for. A soak of two short
// days against the build's importer passes; against an importer wrapped so
// that it loses a file, posts a stock file twice, records a file as applied
// twice, leaves a kind's files unnamed in Inbound, or ends with an exit
// status its standard error does not explain, the soak fails and says which.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/case_name.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using testing::BinPath;
using testing::ProgramResult;
using testing::RunCommand;
using testing::TempRoot;

struct WrappedImporter {
  const char* name;
  const char* before;  // shell lines run before the importer
  const char* after;   // after it; $s holds its exit status, the wrapper exits with $s
  const char* said;    // what the soak says, or "" when every check must hold
};

class SoakChecks : public ::testing::TestWithParam<WrappedImporter> {
 protected:
  // The soak's store on tmpfs, as the soak makes it by default (on a disk
  // each of its syncs would cost the test a wait), removed afterwards: a
  // soak that finds a fault keeps its store.
  void SetUp() override {
    std::string pattern =
        std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0
            ? "/dev/shm/vexilo-soak-test-XXXXXX"
            : root.At("soak-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    scratch = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(scratch); }

  // The soak with `importer`: two short days, nothing timed unless `extra`
  // asks for it.
  ProgramResult Soak(const std::string& importer, const std::string& extra = "") const {
    return RunCommand("VEXILO_SOAK_DIR='" + scratch + "' '" + BinPath("vexilo-soak") +
                      "' --days 2 --files-per-day 8 --runs-per-day 2 --seed 3 --measure-runs 0 " +
                      extra + " --importer '" + importer + "'");
  }

  TempRoot root;
  std::string scratch;
};

TEST_P(SoakChecks, FailsOnWhatItChecksAndOnlyThen) {
  const WrappedImporter& c = GetParam();
  const std::string wrapper = root.At("importer.sh");
  root.Write("importer.sh",
             std::string("#!/bin/sh\nREAL='") + BinPath("vexilo-import-test") +
                 "'\nIN=\"$VEXILO_ROOT/C/Store/Inbound\"\nPOS=\"$VEXILO_ROOT/C/POS\"\n"
                 "J=\"$VEXILO_ROOT/C/Store/vexilo-journal.jsonl\"\n" +
                 c.before + "\n\"$REAL\" \"$@\"\ns=$?\n" + c.after + "\nexit $s\n");
  ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
  const ProgramResult result = Soak(wrapper);
  if (*c.said == '\0') {
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("every check held"), std::string::npos) << result.out;
  } else {
    EXPECT_EQ(result.exitStatus, 1) << result.out << result.err;
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
  }
  // Nothing was timed, and the last line says so, whatever happened.
  EXPECT_NE(result.out.find("day 2 / day 1: not timed"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find(" ms, "), std::string::npos) << result.out;
}

// Timed, the importer as built: each day's medians, then the ratios last.
TEST_F(SoakChecks, TimesTheFirstAndTheLastDayAndGivesTheRatiosLast) {
  const ProgramResult result =
      Soak(BinPath("vexilo-import-test"), "--files-per-day 2 --measure-runs 1");
  EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
  for (const char* day : {"\nday 1: ", "\nday 2: "}) {
    EXPECT_NE(result.out.find(day), std::string::npos) << day << result.out;
  }
  const std::size_t ratios = result.out.find("day 2 / day 1: time ");
  ASSERT_NE(ratios, std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\n', ratios), result.out.size() - 1) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Importers, SoakChecks,
    ::testing::Values(
        WrappedImporter{"as built", "", "", ""},
        WrappedImporter{"losing a file", "rm -f \"$IN\"/FDN_Maintenance.001", "",
                        "FDN_Maintenance.001 (FDN, plain, sent on day 1) left Inbound, and its "
                        "content is not in PLUmnt (lost)"},
        WrappedImporter{"posting a stock file twice", "",
                        "cd \"$POS\" && [ -f FDS_Maintenance.csv ] && ./StockPost.exe INV-R FDS",
                        "is posted 2 times; the files holding it that were applied are 1"},
        WrappedImporter{"recording an outcome twice", "",
                        "grep '\"event\":\"applied\"' \"$J\" | tail -n 1 | "
                        "sed 's/\"time\":\"[^\"]*\"/\"time\":\"1999-01-01T00:00:00Z\"/' >> \"$J\"",
                        "was applied more often than it was sent: 2 outcome lines for 1"},
        WrappedImporter{"leaving a kind out", "set -- $(echo \"$@\" | sed 's/ FDS//')", "",
                        "is in Inbound, and the day's last run does not say why"},
        WrappedImporter{"failing without a word", "", "s=1",
                        "the run ended with exit 1, and its last line says exit 0"}),
    [](const auto& tpi) { return testing::CaseName(tpi.param.name); });

}  // namespace
}  // namespace vexilo
