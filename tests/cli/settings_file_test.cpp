// The settings file as the shell and systemd's EnvironmentFile= read it, and
// which of its settings a program typed by hand takes.
#include "cli/settings_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace vexilo {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

TEST(SettingsFile, ReadsTheAssignmentsTheShellAndSystemdAgreeOn) {
  struct Case {
    const char* text;
    Settings expected;
  };
  const Case cases[] = {
      {"VEXILO_HOST=STORE7\n", {{"VEXILO_HOST", "STORE7"}}},
      {"VEXILO_KINDS=\"FDN PRS EXE\"\n", {{"VEXILO_KINDS", "FDN PRS EXE"}}},
      {"VEXILO_KINDS='GIV  FDS'\r\n", {{"VEXILO_KINDS", "GIV  FDS"}}},
      {"  export VEXILO_TRACE=1\n", {{"VEXILO_TRACE", "1"}}},
      {"VEXILO_HOST=\n", {{"VEXILO_HOST", ""}}},
      {"VEXILO_HOST=STORE7 # the POS host\n", {{"VEXILO_HOST", "STORE7"}}},
      {"VEXILO_ROOT=\"/srv/a \\\"b\\\"\"\n", {{"VEXILO_ROOT", "/srv/a \"b\""}}},
      // Passed over: comments, other names, no '=', a quote never closed.
      {"#VEXILO_COMPUTERNAME=till1\n# VEXILO_HOST=X\nPATH=/tmp\nVEXILO_HOST STORE7\n"
       "VEXILO_KINDS=\"FDN\nVEXILO-HOST=Y\n",
       {}},
      {"VEXILO_HOST=A\nVEXILO_HOST=STORE9\n", {{"VEXILO_HOST", "A"}, {"VEXILO_HOST", "STORE9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSettings(c.text), c.expected);
  }
}

TEST(SettingsFile, FillsOnlyWhatTheEnvironmentDoesNotSet) {
  testing::TempRoot root;
  // The last assignment of a name counts, as for the shell and systemd.
  root.Write("default",
             "VEXILO_HOST=STORE1\nVEXILO_TRACE=1\nVEXILO_METRICS_DIR=/var/m\nVEXILO_HOST=STORE7\n");
  const testing::ScopedEnv host("VEXILO_HOST", std::nullopt);
  const testing::ScopedEnv trace("VEXILO_TRACE", std::nullopt);
  const testing::ScopedEnv metrics("VEXILO_METRICS_DIR", std::nullopt);
  metrics.Set("");  // set, if empty: the environment's word counts
  trace.Set("0");

  TakeSettingsFile(root.At("default"));

  EXPECT_STREQ(std::getenv("VEXILO_HOST"), "STORE7");
  EXPECT_STREQ(std::getenv("VEXILO_TRACE"), "0");
  EXPECT_STREQ(std::getenv("VEXILO_METRICS_DIR"), "");
  EXPECT_EQ(TakeSettingsFile(root.At("missing")), "");  // nothing, and no failure
}

// A settings file that is there but cannot be read is said, with its path
// and the reason, and sets nothing.
TEST(SettingsFile, OneThatCannotBeReadIsSaid) {
  testing::TempRoot root;
  root.Write("default/x", "");  // "default" is a directory: it opens, and reading it fails
  const testing::ScopedEnv host("VEXILO_HOST", std::nullopt);
  const std::string said = TakeSettingsFile(root.At("default"));
  EXPECT_NE(said.find("[" + root.At("default") + "] could not be read: Is a directory"),
            std::string::npos)
      << said;
  EXPECT_EQ(std::getenv("VEXILO_HOST"), nullptr);
}

}  // namespace
}  // namespace vexilo
