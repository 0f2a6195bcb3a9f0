// The sweep of temporary copies left by runs that ended half-way.
#include "platform/stale_temporaries.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

// A process id that no process has any more: a child that has ended.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(StaleTemporaries, OnlyTheCopiesOfEndedRunsGo) {
  testing::TempRoot root;
  root.MakeStoreTree();
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool removed;
  };
  const std::vector<Case> cases = {
      {".FDN_Maintenance.000:tmp-" + dead + "-1a2b-0", true},
      {".hostchng.dat:tmp-" + dead + "-ff-12", true},
      {".FDN_Maintenance.001:tmp-" + alive + "-1a2b-0", false},  // its run may be copying still
      {"FDN_Maintenance.002:tmp-" + dead + "-1a2b-0", false},    // not hidden: not ours
      {".FDN_Maintenance.003:tmp-" + dead, false},               // not the whole pattern
      {".FDN_Maintenance.004:tmp-x" + dead + "-1-2", false},
      {"FDN_Maintenance.005", false},
  };
  for (const Case& c : cases) root.Write("C/Store/PLUmnt/" + c.name, "partial");
  root.MakeDirs("C/Store/PLUmnt/.DIR:tmp-" + dead + "-1-2");  // only regular files go

  EXPECT_EQ(RemoveStaleTemporaries("C:\\Store\\PLUmnt\\"), 2);
  for (const Case& c : cases)
    EXPECT_EQ(root.Exists("C/Store/PLUmnt/" + c.name), !c.removed) << c.name;
  EXPECT_TRUE(root.Exists("C/Store/PLUmnt/.DIR:tmp-" + dead + "-1-2"));
  EXPECT_EQ(RemoveStaleTemporaries("C:\\Store\\NoSuchDirectory\\"), 0);
}

}  // namespace
}  // namespace vexilo::platform
