// A file another process still has open for writing is neither read nor
// copied, whichever way the writer is detected (read lease or /proc scan).
#include "platform/open_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/file_ops.h"
#include "support/temp_root.h"
#include "writer_process.h"

namespace vexilo::platform {
namespace {

using vexilo::testing::TempRoot;

bool LeasesEnabled() {
  std::ifstream f("/proc/sys/fs/leases-enable");
  int enabled = 0;
  return (f >> enabled) && enabled != 0;
}

class OtherWriters : public ::testing::TestWithParam<WriterCheck> {
 protected:
  void SetUp() override {
    if (GetParam() == WriterCheck::Lease && !LeasesEnabled()) GTEST_SKIP() << "leases disabled";
    UseProcScanOnlyForTesting(GetParam() == WriterCheck::ProcScan);
    root.MakeStoreTree();
    root.Write("C/Store/Inbound/FDN_Maintenance.001", "18,1,2\n");
    root.Write("C/Store/PLUmnt/FDN_Maintenance.csv", "old\n");
  }
  void TearDown() override { UseProcScanOnlyForTesting(false); }

  WriterCheck MethodFor(const std::string& relative) const {
    const int fd = ::open(root.At(relative).c_str(), O_RDONLY | O_CLOEXEC);
    WriterCheck method;
    {
      const ReadGuard guard(fd);
      method = guard.method();
    }
    ::close(fd);
    return method;
  }

  TempRoot root;
  const char* inboundFile = "C:\\Store\\Inbound\\FDN_Maintenance.001";
  const char* archiveFile = "C:\\Store\\PLUmnt\\FDN_Maintenance.csv";
};

TEST_P(OtherWriters, AFileOpenForWritingIsBusyUntilClosed) {
  EXPECT_EQ(MethodFor("C/Store/Inbound/FDN_Maintenance.001"), GetParam());
  for (const int flags : {O_WRONLY | O_APPEND, O_RDWR}) {
    OtherProcessHolding writer(root.At("C/Store/Inbound/FDN_Maintenance.001"), flags);
    ASSERT_TRUE(writer.opened());
    std::string content = "stale";
    EXPECT_EQ(ReadWholeFile(inboundFile, content), ReadStatus::Busy);
    EXPECT_TRUE(content.empty());
    EXPECT_TRUE(IsOpenForWriting(inboundFile));
    const OpResult copy = CopyFile(inboundFile, archiveFile);
    EXPECT_FALSE(copy.ok);
    EXPECT_FALSE(copy.error.empty());
    EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.csv"), "old\n");

    writer.Release();
    EXPECT_FALSE(IsOpenForWriting(inboundFile));
    EXPECT_EQ(ReadWholeFile(inboundFile, content), ReadStatus::Ok);
    EXPECT_EQ(content, "18,1,2\n");
  }
  EXPECT_TRUE(CopyFile(inboundFile, archiveFile).ok);
  EXPECT_EQ(root.Read("C/Store/PLUmnt/FDN_Maintenance.csv"), "18,1,2\n");
}

TEST_P(OtherWriters, AReaderIsNoWriter) {
  OtherProcessHolding reader(root.At("C/Store/Inbound/FDN_Maintenance.001"), O_RDONLY);
  ASSERT_TRUE(reader.opened());
  std::string content;
  EXPECT_EQ(ReadWholeFile(inboundFile, content), ReadStatus::Ok);
  EXPECT_FALSE(IsOpenForWriting(inboundFile));
  EXPECT_TRUE(CopyFile(inboundFile, archiveFile).ok);
}

INSTANTIATE_TEST_SUITE_P(ByLeaseAndByScan, OtherWriters,
                         ::testing::Values(WriterCheck::Lease, WriterCheck::ProcScan),
                         [](const ::testing::TestParamInfo<WriterCheck>& param) {
                           return param.param == WriterCheck::Lease ? std::string("Lease") : std::string("ProcScan");
                         });

}  // namespace
}  // namespace vexilo::platform
