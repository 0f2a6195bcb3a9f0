// The computer name and the start of companion programs.
#include "platform/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "platform/keep_alive.h"
#include "support/scoped_env.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

using vexilo::testing::ScopedEnv;
using vexilo::testing::TempRoot;

// A value in VEXILO_COMPUTERNAME is used as given; set empty or unset, the name is the host name
// cut at its first dot, and a name without a dot stays whole, since find gives npos and substr
// then takes everything.
TEST(ComputerName, ComesFromTheEnvironmentOrTheHostNameUpToItsFirstDot) {
  const ScopedEnv computerName("VEXILO_COMPUTERNAME", "STORE7");
  EXPECT_EQ(ComputerName(), "STORE7");
  computerName.Set("");
  char host[HOST_NAME_MAX + 1] = {};
  // One byte is held back from gethostname, so the zeroed buffer always ends in a terminator even
  // if the name fills the rest.
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::string expected(host);
  expected = expected.substr(0, expected.find('.'));
  EXPECT_EQ(ComputerName(), expected);
  computerName.Unset();
  EXPECT_EQ(ComputerName(), expected);
}

class RunHiddenTest : public ::testing::Test {
 protected:
  // Runs the script with /bin/sh -c in C/POS; "sh" fills $0, so the extra arguments arrive as $1,
  // $2 and so on.
  ProcessResult Shell(const std::string& script, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments{"-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunHidden("/bin/sh", arguments, root.At("C/POS"));
  }
  void SetUp() override { root.MakeStoreTree(); }
  TempRoot root;
};

TEST_F(RunHiddenTest, ReportsTheExitStatusOrMinusOneWhenKilled) {
  for (const int code : {0, 1, 3, 255}) {
    const ProcessResult result = Shell("exit " + std::to_string(code));
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, code);
  }
  // The shell kills itself with SIGKILL and so ends by a signal rather than an exit.
  const ProcessResult killed = Shell("kill -9 $$");
  EXPECT_TRUE(killed.started);
  EXPECT_EQ(killed.exitCode, -1);
}

// A window waiting for the program is kept alive meanwhile, and still gets
// the program's exit status and its end (also when it was killed).
TEST_F(RunHiddenTest, AWaitWithAKeepAliveHookCallsItUntilTheProgramEnds) {
  int calls = 0;
  // While the hook is installed, RunHidden is expected to call it repeatedly as it waits: a 0.3
  // second sleep must bring at least three calls.
  const ScopedKeepAlive alive([&calls] { ++calls; });
  const ProcessResult slow = Shell("sleep 0.3; exit 3");
  EXPECT_EQ(slow.exitCode, 3);
  EXPECT_GE(calls, 3);
  const ProcessResult killed = Shell("kill -9 $$");
  EXPECT_EQ(killed.exitCode, -1);
}

TEST_F(RunHiddenTest, RunsInTheWorkingDirectoryWithTheArgumentsAndNoConsole) {
  // Each command leaves a trace in C/POS: the working directory, the arguments joined by bars, and
  // whatever standard input held.
  const ProcessResult result = Shell(
      "pwd > where.txt; printf '%s|' \"$@\" > args.txt; cat > stdin.txt; echo out; echo err >&2",
      {"INV-R", "FDS"});
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(root.Read("C/POS/where.txt"), root.At("C/POS") + "\n");
  EXPECT_EQ(root.Read("C/POS/args.txt"), "INV-R|FDS|");
  EXPECT_EQ(root.Read("C/POS/stdin.txt"), "");  // standard input is empty, not ours
}

TEST_F(RunHiddenTest, TheProgramGetsDefaultSignalsAndNoneOfOurDescriptors) {
  struct sigaction old {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  const int fd = ::open("/dev/null", O_RDONLY);  // inheritable
  ASSERT_GE(fd, 0);
  const int high = ::dup2(fd, 57);
  const ProcessResult signalled = Shell("kill -PIPE $$; exit 0");
  const ProcessResult descriptors = Shell("[ -e /proc/self/fd/57 ] && exit 1; exit 0");
  ::close(fd);
  ::close(high);
  ::sigaction(SIGPIPE, &old, nullptr);
  EXPECT_EQ(signalled.exitCode, -1);  // SIGPIPE was not left ignored
  EXPECT_EQ(descriptors.exitCode, 0);
}

// The program is in a process group of its own: a Ctrl-C at the terminal,
// which the whole foreground group hears, stops the importer after the file
// in hand and does not kill the program it waits for.
TEST_F(RunHiddenTest, TheProgramHasAProcessGroupOfItsOwn) {
  // The fifth field of /proc/<pid>/stat is the process group id; it equals the shell's own pid
  // only when the shell leads a group of its own.
  const ProcessResult result = Shell("[ \"$(cut -d' ' -f5 /proc/$$/stat)\" = \"$$\" ]");
  ASSERT_TRUE(result.started) << result.error;
  EXPECT_EQ(result.exitCode, 0);
}

TEST_F(RunHiddenTest, ReportsWhyAProgramCouldNotStart) {
  // A script with a valid first line but mode 0644, so the start is refused for permission, not
  // for its content.
  root.Write("C/POS/StockPost.exe", "#!/bin/sh\nexit 1\n");
  ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0644);
  struct Case {
    std::string program;
    std::string directory;
    const char* error;
  } cases[] = {
      {root.At("C/POS/Missing.exe"), root.At("C/POS"), "No such file or directory"},
      {root.At("C/POS/StockPost.exe"), root.At("C/POS"), "Permission denied"},
      {"/bin/sh", root.At("C/NoSuchDir"), "No such file or directory"},
  };
  // Each failure comes back as not started with the strerror text, for a missing program, one
  // without execute permission, and a missing working directory.
  for (const Case& c : cases) {
    const ProcessResult result = RunHidden(c.program, {"INV-R", "FDS"}, c.directory);
    EXPECT_FALSE(result.started) << c.program;
    EXPECT_EQ(result.error, c.error) << c.program;
  }
  ::chmod(root.At("C/POS/StockPost.exe").c_str(), 0755);
  const ProcessResult runs =
      RunHidden(root.At("C/POS/StockPost.exe"), {"INV-R", "FDS"}, root.At("C/POS"));
  EXPECT_TRUE(runs.started) << runs.error;
  EXPECT_EQ(runs.exitCode, 1);
}

TEST(FindOnPath, FindsExecutableFilesOnly) {
  TempRoot root;
  root.Write("bin1/StockPost.exe", "#!/bin/sh\n");  // not executable
  root.Write("bin2/StockPost.exe", "#!/bin/sh\n");
  ::chmod(root.At("bin2/StockPost.exe").c_str(), 0755);
  root.MakeDirs("bin3/Tool.exe");  // a directory
  {
    // bin1 holds a non-executable file and bin3 a directory of the name, so only bin2's file
    // qualifies although it is last on PATH; no match gives an empty string.
    const ScopedEnv path("PATH", root.At("bin1") + ":" + root.At("bin3") + ":" + root.At("bin2"));
    EXPECT_EQ(FindOnPath("StockPost.exe"), root.At("bin2/StockPost.exe"));
    EXPECT_EQ(FindOnPath("Tool.exe"), "");
    EXPECT_EQ(FindOnPath("Missing.exe"), "");
  }
  EXPECT_EQ(FindOnPath("sh").empty(), false);
}

}  // namespace
}  // namespace vexilo::platform
