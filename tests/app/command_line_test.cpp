/*
 * Tests how the command line is read. A parameterised suite feeds joined command lines to
 * ParseCommandLine and checks the host-name token and the per-kind request flags. TakeOptions is
 * checked to take its recognised options out from anywhere in the arguments, leaving the rest for
 * JoinArguments and reporting the first unrecognised one. ComputeStorePaths is checked to give
 * local paths for this machine or an empty host, and share paths for any other host.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "app/store_paths.h"
#include "support/case_name.h"

namespace vexilo {
namespace {

// One case: the joined command line, the host name it must yield, and the kinds whose switches it
// must request.
struct CommandLineCase {
  const char* text;
  const char* host;
  std::vector<MaintenanceKind> kinds;
};

class CommandLineParsing : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineParsing, FindsHostAndSwitches) {
  const CommandLineCase& c = GetParam();
  const CommandLine cl = ParseCommandLine(c.text);
  EXPECT_FALSE(cl.hostTooLong);
  EXPECT_EQ(cl.hostName, c.host);
  // The expected flags start all false and only the listed kinds are set, at the same indices as
  // `requested`, so any extra kind found makes the comparison fail.
  std::array<bool, kKindCount> expected{};
  for (MaintenanceKind k : c.kinds) expected[static_cast<std::size_t>(Index(k))] = true;
  EXPECT_EQ(cl.requested, expected);
  // anySwitch must be true exactly when at least one kind was requested, as the empty and "FDN"
  // cases show.
  EXPECT_EQ(cl.anySwitch, !c.kinds.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParsing,
    ::testing::Values(CommandLineCase{"STORE7 GIV", "STORE7", {MaintenanceKind::GIV}},
                      CommandLineCase{"store7 EXE", "store7", {MaintenanceKind::EXE}},
                      // A first token of two characters is no host name; the switch still counts.
                      CommandLineCase{"AB GIV", "", {MaintenanceKind::GIV}},
                      // The capitals alone are not a switch: FDN is the host name here.
                      CommandLineCase{"FDN", "FDN", {}},
                      // The search is case-sensitive.
                      CommandLineCase{"STORE7 gIV", "STORE7", {}},
                      // A substring search: " FDN" occurs in " FDNX".
                      CommandLineCase{"STORE7 FDNX", "STORE7", {MaintenanceKind::FDN}},
                      CommandLineCase{"", "", {}},
                      CommandLineCase{
                          "STORE7 PLM FDN EXP",
                          "STORE7",
                          {MaintenanceKind::FDN, MaintenanceKind::EXP, MaintenanceKind::PLM}},
                      CommandLineCase{"STORE7 PRS", "STORE7", {MaintenanceKind::PRS}}),
    [](const ::testing::TestParamInfo<CommandLineCase>& p) {
      // Each case is named from its command-line text, so a failing case names its input.
      return vexilo::testing::CaseName(p.param.text);
    });

// The boundary in numbers: a first token of 31 characters is accepted and one of 32 sets
// hostTooLong.
TEST(CommandLine, HostTokenLongerThan31IsRefused) {
  EXPECT_FALSE(ParseCommandLine(std::string(31, 'A') + " FDN").hostTooLong);
  EXPECT_TRUE(ParseCommandLine(std::string(32, 'A') + " FDN").hostTooLong);
}

// `unusable` is the unrecognised option that makes the line unusable, or empty when there is none.
struct OptionsCase {
  std::vector<const char*> argv;  // after the program name
  const char* joined;             // the command line left
  bool help, version, status, json;
  const char* unusable;
};

// When several unknown options appear, as "-x --bogus", only the first is reported; a lone "-"
// also counts as an unknown option.
TEST(CommandLine, OptionsAreTakenOutAnywhereAndOthersMakeItUnusable) {
  const std::vector<OptionsCase> cases = {
      {{"STORE7", "FDN"}, "STORE7 FDN", false, false, false, false, ""},
      {{"STORE7", "FDN", "--json"}, "STORE7 FDN", false, false, false, true, ""},
      {{"--status", "STORE7"}, "STORE7", false, false, true, false, ""},
      {{"STORE7", "--status", "--json"}, "STORE7", false, false, true, true, ""},
      {{"-h"}, "", true, false, false, false, ""},
      {{"STORE7", "--help"}, "STORE7", true, false, false, false, ""},
      {{"--version"}, "", false, true, false, false, ""},
      // An unknown option is never taken for the host name.
      {{"--dry-run", "FDN"}, "FDN", false, false, false, false, "--dry-run"},
      {{"STORE7", "FDN", "-x", "--bogus"}, "STORE7 FDN", false, false, false, false, "-x"},
      {{"STORE7", "-"}, "STORE7", false, false, false, false, "-"},
  };
  for (const OptionsCase& c : cases) {
    // The program name is put back in front because TakeOptions takes a whole argv, as main
    // receives it.
    std::vector<const char*> argv = {"vexilo-import"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    const Options o = TakeOptions(static_cast<int>(argv.size()), argv.data());
    SCOPED_TRACE(c.joined);
    // JoinArguments passes over its first element, as the test below shows, so `rest` must still
    // hold the program name before the remaining arguments.
    EXPECT_EQ(JoinArguments(static_cast<int>(o.rest.size()), o.rest.data()), c.joined);
    EXPECT_EQ(o.help, c.help);
    EXPECT_EQ(o.version, c.version);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.json, c.json);
    EXPECT_EQ(o.unusable, c.unusable);
  }
}

// The first element is taken as the program name and left out, so the program name alone joins to
// an empty string.
TEST(CommandLine, ArgumentsJoinWithSingleSpaces) {
  const char* argv[] = {"vexilo-import", "STORE7", "FDN", "GIV"};
  EXPECT_EQ(JoinArguments(4, argv), "STORE7 FDN GIV");
  const char* none[] = {"vexilo-import"};
  EXPECT_EQ(JoinArguments(1, none), "");
}

// The host is compared with the machine name without regard to case. The store root has no
// trailing backslash, while the POS root and the store's directories end in one.
TEST(StorePathsTest, LocalWhenHostIsThisMachineInAnyCase) {
  const StorePaths p = ComputeStorePaths("store7", "STORE7");
  EXPECT_EQ(p.storeRoot, "C:\\Store");
  EXPECT_EQ(p.posRoot, "C:\\POS\\");
  EXPECT_EQ(p.inboundDir, "C:\\Store\\Inbound\\");
  EXPECT_EQ(p.plmDir, "C:\\Store\\PLMmnt\\");
}

TEST(StorePathsTest, EmptyHostMeansThisMachine) {
  EXPECT_EQ(ComputeStorePaths("", "STORE7").storeRoot, "C:\\Store");
}

// Every path of a remote host goes through that host's C share, for example
// \\STORE2\C\Store\Inbound\.
TEST(StorePathsTest, RemoteHostUsesItsShare) {
  const StorePaths p = ComputeStorePaths("STORE2", "STORE7");
  EXPECT_EQ(p.storeRoot, "\\\\STORE2\\C\\Store");
  EXPECT_EQ(p.posRoot, "\\\\STORE2\\C\\POS\\");
  EXPECT_EQ(p.inboundDir, "\\\\STORE2\\C\\Store\\Inbound\\");
  EXPECT_EQ(p.pluDir, "\\\\STORE2\\C\\Store\\PLUmnt\\");
  EXPECT_EQ(p.binDir, "\\\\STORE2\\C\\Store\\BINmnt\\");
  EXPECT_EQ(p.exeDir, "\\\\STORE2\\C\\Store\\EXEmnt\\");
  EXPECT_EQ(p.givDir, "\\\\STORE2\\C\\Store\\GIVmnt\\");
  EXPECT_EQ(p.fdsDir, "\\\\STORE2\\C\\Store\\FDSmnt\\");
  EXPECT_EQ(p.expDir, "\\\\STORE2\\C\\Store\\EXPmnt\\");
}

}  // namespace
}  // namespace vexilo
