// Status reads: size, time and type without following links, and absence
// only where the system says so.
#include "platform/file_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

namespace fs = std::filesystem;
using vexilo::testing::TempRoot;

TEST(FileStatus, ReportsSizeTimeAndTypeWithoutFollowingLinks) {
  TempRoot root;
  root.Write("C/Store/Inbound/a.txt", "12345");
  const fs::path file = root.At("C/Store/Inbound/a.txt");
  const auto fixed = std::filesystem::file_time_type::clock::from_sys(
      std::chrono::sys_seconds(std::chrono::seconds(1047632707)));
  fs::last_write_time(file, fixed);
  fs::create_symlink(file, root.At("C/Store/Inbound/link.txt"));

  const auto status = GetStatus("c:\\store\\inbound\\A.TXT");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->size, 5);
  EXPECT_EQ(status->lastWrite, 1047632707);
  EXPECT_TRUE(status->isRegular);
  EXPECT_FALSE(status->isDirectory);

  const auto link = GetStatus("C:\\Store\\Inbound\\link.txt");
  ASSERT_TRUE(link.has_value());
  EXPECT_FALSE(link->isRegular);
  EXPECT_FALSE(FileExists("C:\\Store\\Inbound\\link.txt"));
  EXPECT_TRUE(FileExists("C:\\Store\\Inbound\\a.txt"));

  EXPECT_TRUE(GetStatus("C:\\Store\\Inbound")->isDirectory);
  EXPECT_TRUE(DirectoryExists("C:\\Store\\INBOUND\\"));
  EXPECT_FALSE(DirectoryExists("C:\\Store\\Inbound\\a.txt"));
  EXPECT_FALSE(FileExists("C:\\Store\\Inbound"));
  EXPECT_FALSE(GetStatus("C:\\Store\\Inbound\\missing").has_value());
}

// Only a system that says "no such file" makes a file absent; a status that
// cannot be read is a failure with its error text.
TEST(SurelyAbsent, OnlyNoSuchFileIsAbsence) {
  TempRoot root;
  root.MakeStoreTree();
  root.Write("C/Store/Inbound/FDS_Maintenance.001", "x");
  ::symlink("loop", root.At("C/Store/loop").c_str());
  struct Case {
    const char* path;
    bool absent;
    bool error;
  };
  const Case cases[] = {
      {"C:\\Store\\Inbound\\FDS_Maintenance.001", false, false},
      {"C:\\Store\\Inbound\\FDS_Maintenance.002", true, false},
      {"C:\\Store\\NoSuchDirectory\\FDS_Maintenance.001", true, false},
      {"C:\\Store\\loop\\FDS_Maintenance.001", false, true},  // too many levels of links
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(SurelyAbsent(c.path, error), c.absent) << c.path;
    EXPECT_EQ(!error.empty(), c.error) << c.path << ": " << error;
  }
}

}  // namespace
}  // namespace vexilo::platform
