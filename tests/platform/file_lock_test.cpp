// The store's lock: one holder at a time, given up with its owner, and a
// missing directory told apart from a lock that is held.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

using Status = FileLock::Status;

constexpr const char* kLock = "C:\\Store\\vexilo.lock";

TEST(FileLock, OneHolderAtATimeAndTheNextTakesItOnceReleased) {
  testing::TempRoot root;
  root.MakeStoreTree();
  FileLock first;
  ASSERT_EQ(first.Acquire(kLock, 0), Status::Locked) << first.Error();
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(root.Exists("C/Store/vexilo.lock"));

  // A second holder in the same process has a description of its own, as
  // another run would: it waits its time and gives up.
  FileLock second;
  EXPECT_EQ(second.Acquire(kLock, 120), Status::Busy);
  EXPECT_FALSE(second.Held());

  first.Release();
  EXPECT_EQ(second.Acquire(kLock, 0), Status::Locked) << second.Error();
  {
    FileLock third;
    EXPECT_EQ(third.Acquire(kLock, 0), Status::Busy);
  }
  second.Release();
  {
    FileLock fourth;
    EXPECT_EQ(fourth.Acquire(kLock, 0), Status::Locked);
  }  // given up with its owner
  FileLock fifth;
  EXPECT_EQ(fifth.Acquire(kLock, 0), Status::Locked);
}

TEST(FileLock, NoDirectoryIsNoPlaceNotABusyLock) {
  testing::TempRoot root;
  FileLock lock;
  EXPECT_EQ(lock.Acquire("\\\\BOH1\\C\\Store\\vexilo.lock", 0), Status::NoPlace);
  EXPECT_FALSE(lock.Held());
  EXPECT_FALSE(root.Exists("UNC"));
}

}  // namespace
}  // namespace vexilo::platform
