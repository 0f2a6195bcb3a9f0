// A file another process still has open for writing is neither read nor
// copied, whichever way the writer is detected (read lease or /proc scan).
#include "platform/open_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "platform/file_changes.h"
#include "platform/guarded_read.h"
#include "platform/op_result.h"
#include "support/temp_root.h"
#include "writer_process.h"

namespace vexilo::platform {
namespace {

using vexilo::testing::TempRoot;

// Sets a file's modification time `seconds` into the past: a file the scan
// may take must have been quiet for five seconds.
void Age(const std::string& linuxPath, int seconds) {
  timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, linuxPath.c_str(), times, 0);
}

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
    Age(root.At("C/Store/Inbound/FDN_Maintenance.001"), 60);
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

// The check lasts only while a read or copy runs: right after it a writer
// opens the file at once (a lease still held would turn a non-blocking open
// for writing away).
TEST_P(OtherWriters, AWriterIsLetInOnceAReadOrCopyIsDone) {
  const std::string inbound = root.At("C/Store/Inbound/FDN_Maintenance.001");
  std::string content;
  const std::pair<const char*, std::function<bool()>> steps[] = {
      {"read", [&] { return ReadWholeFile(inboundFile, content) == ReadStatus::Ok; }},
      {"copy", [&] { return CopyFile(inboundFile, archiveFile).ok; }},
      {"writer check", [&] { return !IsOpenForWriting(inboundFile); }},
  };
  for (const auto& [what, step] : steps) {
    ASSERT_TRUE(step()) << what;
    const int fd = ::open(inbound.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << "after a " << what << ": " << std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
}

INSTANTIATE_TEST_SUITE_P(ByLeaseAndByScan, OtherWriters,
                         ::testing::Values(WriterCheck::Lease, WriterCheck::ProcScan),
                         [](const ::testing::TestParamInfo<WriterCheck>& param) {
                           return param.param == WriterCheck::Lease ? std::string("Lease")
                                                                    : std::string("ProcScan");
                         });

// A store user who does not own the file (and holds no CAP_LEASE) is refused
// the lease; the scan must take over and still see the writer.
TEST(OtherWritersFallback, NotOwningTheFileFallsBackToTheScan) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempRoot root;
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "12,1\n");
  for (const char* dir : {"", "/C", "/C/Store", "/C/Store/Inbound"})
    ::chmod((root.path() + dir).c_str(), 0755);
  const std::string file = root.At("C/Store/Inbound/GIV_Maintenance.001");
  ::chmod(file.c_str(), 0666);
  Age(file, 60);

  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    ::prctl(PR_SET_DUMPABLE, 1);  // a process started as the user is inspectable
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    {
      const ReadGuard guard(fd);
      if (guard.method() != WriterCheck::ProcScan) ::_exit(11);
    }
    ::close(fd);
    std::string content;
    OtherProcessHolding writer(file, O_WRONLY);
    if (!writer.opened()) ::_exit(12);
    if (ReadWholeFile("C:\\Store\\Inbound\\GIV_Maintenance.001", content) != ReadStatus::Busy)
      ::_exit(13);
    writer.Release();
    if (ReadWholeFile("C:\\Store\\Inbound\\GIV_Maintenance.001", content) != ReadStatus::Ok)
      ::_exit(14);
    ::_exit(content == "12,1\n" ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Without a lease, a writer that opens, writes and closes in bursts is never
// seen by the scan: the file is taken only once it has been quiet for five
// seconds and does not change between two looks a second apart.
TEST(OtherWritersFallback, AFileIsTakenOnlyOnceItHasSettled) {
  TempRoot root;
  root.MakeStoreTree();
  const char* text = "C:\\Store\\Inbound\\GIV_Maintenance.001";
  const std::string file = root.At("C/Store/Inbound/GIV_Maintenance.001");
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "12,1\n");
  UseProcScanOnlyForTesting(true);
  std::string content;
  EXPECT_EQ(ReadWholeFile(text, content), ReadStatus::Busy) << "written just now";

  // Quiet for a minute, but a burst comes during the second look.
  Age(file, 60);
  const pid_t burst = ::fork();
  if (burst == 0) {
    ::usleep(300 * 1000);  // within the second between the two looks
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    (void)!::write(fd, "13,2\n", 5);
    ::close(fd);
    ::_exit(0);
  }
  EXPECT_EQ(ReadWholeFile(text, content), ReadStatus::Busy) << "it grew between the looks";
  ::waitpid(burst, nullptr, 0);

  Age(file, 60);
  EXPECT_EQ(ReadWholeFile(text, content), ReadStatus::Ok);
  EXPECT_EQ(content, "12,1\n13,2\n");
  UseProcScanOnlyForTesting(false);
}

// A file whose time lies ahead of this machine's clock (the sender's clock
// runs fast) would never be five seconds old by its own time: it is judged by
// what the reader sees, unchanged at looks spread over the watch, instead of
// waiting until our clock passes it. One that changes while watched is busy.
TEST(OtherWritersFallback, AFileFromTheFutureIsTakenOnceItStaysUnchangedWhileWatched) {
  TempRoot root;
  root.MakeStoreTree();
  const char* text = "C:\\Store\\Inbound\\GIV_Maintenance.001";
  const std::string file = root.At("C/Store/Inbound/GIV_Maintenance.001");
  root.Write("C/Store/Inbound/GIV_Maintenance.001", "12,1\n");
  UseProcScanOnlyForTesting(true);
  SetFutureWatchForTesting(std::chrono::milliseconds(1500));
  std::string content;

  Age(file, -3600);  // an hour ahead
  const pid_t burst = ::fork();
  if (burst == 0) {
    ::usleep(300 * 1000);  // while the first look is awaited
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    (void)!::write(fd, "13,2\n", 5);
    ::close(fd);
    ::_exit(0);
  }
  EXPECT_EQ(ReadWholeFile(text, content), ReadStatus::Busy) << "it grew while watched";
  ::waitpid(burst, nullptr, 0);

  Age(file, -3600);
  EXPECT_EQ(ReadWholeFile(text, content), ReadStatus::Ok);
  EXPECT_EQ(content, "12,1\n13,2\n");
  SetFutureWatchForTesting(std::chrono::milliseconds(5000));
  UseProcScanOnlyForTesting(false);
}

}  // namespace
}  // namespace vexilo::platform
