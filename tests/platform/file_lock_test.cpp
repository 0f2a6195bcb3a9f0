// The store's lock: one holder at a time, given up with its owner, also
// when its file is deleted or replaced; the holder named; a missing
// directory told apart from a lock that is held, and a lock path that is no
// regular file refused without blocking.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/file_test_helpers.h"
#include "support/temp_root.h"

namespace vexilo::platform {
namespace {

using Status = FileLock::Status;

constexpr const char* kLock = "C:\\Store\\vexilo.lock";
constexpr const char* kLockFile = "C/Store/vexilo.lock";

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

// An administrator deleting or replacing vexilo.lock while a run holds it
// must not let a second run start beside the first: the store directory
// stays locked. Once the first lets go, the next takes the store (and a new
// lock file).
TEST(FileLock, ALockFileDeletedOrReplacedUnderItsHolderStillKeepsOthersOut) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const testing::TempRoot&)> change;
  };
  const Case cases[] = {
      {"deleted", [](const testing::TempRoot& root) { fs::remove(root.At(kLockFile)); }},
      {"replaced by a rename",
       [](const testing::TempRoot& root) {
         root.Write("C/Store/new.lock", "");
         fs::rename(root.At("C/Store/new.lock"), root.At(kLockFile));
       }},
      {"deleted and written again",
       [](const testing::TempRoot& root) {
         fs::remove(root.At(kLockFile));
         root.Write(kLockFile, "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempRoot root;
    root.MakeStoreTree();
    FileLock first;
    ASSERT_EQ(first.Acquire(kLock, 0), Status::Locked) << first.Error();
    c.change(root);

    FileLock second;
    EXPECT_EQ(second.Acquire(kLock, 120), Status::Busy);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.HolderPid(), ::getpid());
    EXPECT_EQ(first.Lost(), "") << "the store directory is still the one locked";

    first.Release();
    ASSERT_EQ(second.Acquire(kLock, 0), Status::Locked) << second.Error();
    EXPECT_EQ(root.Read(kLockFile), std::to_string(::getpid()) + "\n");
  }
}

// The busy holder is named by its process id: here another process that
// holds the lock until the test lets it go.
TEST(FileLock, BusyNamesTheProcessThatHoldsTheLock) {
  testing::TempRoot root;
  root.MakeStoreTree();
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    FileLock lock;
    const char locked = lock.Acquire(kLock, 0) == Status::Locked ? 'y' : 'n';
    char end = 0;
    if (::write(ready[1], &locked, 1) != 1 || ::read(release[0], &end, 1) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char locked = 0;
  ASSERT_EQ(::read(ready[0], &locked, 1), 1);
  EXPECT_EQ(locked, 'y');

  FileLock mine;
  EXPECT_EQ(mine.Acquire(kLock, 0), Status::Busy);
  EXPECT_EQ(mine.HolderPid(), holder);
  EXPECT_EQ(root.Read(kLockFile), std::to_string(holder) + "\n");

  ::close(release[1]);  // the holder ends, and its lock with it
  int status = 0;
  ::waitpid(holder, &status, 0);
  ::close(ready[0]);
  EXPECT_EQ(mine.Acquire(kLock, 0), Status::Locked) << mine.Error();
}

// A lock path that is a directory, a link or a FIFO is an error that says
// what it is, at once (a FIFO is never opened to wait for a writer), and
// nothing is created or followed.
TEST(FileLock, ALockPathThatIsNoRegularFileIsRefusedAndNeverBlocks) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const testing::TempRoot&)> make;
  };
  const Case cases[] = {
      {"a directory", [](const testing::TempRoot& root) { root.MakeDirs(kLockFile); }},
      {"a symbolic link",
       [](const testing::TempRoot& root) {
         root.Write("elsewhere.lock", "kept");
         fs::create_symlink(root.At("elsewhere.lock"), root.At(kLockFile));
       }},
      {"a symbolic link",
       [](const testing::TempRoot& root) {
         fs::create_symlink(root.At("nowhere.lock"), root.At(kLockFile));
       }},
      {"a FIFO",
       [](const testing::TempRoot& root) {
         ASSERT_EQ(::mkfifo(root.At(kLockFile).c_str(), 0600), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempRoot root;
    root.MakeStoreTree();
    c.make(root);
    const std::size_t descriptors = file_test::OpenDescriptors();
    FileLock lock;
    EXPECT_EQ(lock.Acquire(kLock, 5000), Status::Failed);
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(lock.Error(), std::string("it is ") + c.what +
                                ", not a regular file: remove it, and the next run creates the "
                                "lock file");
    EXPECT_EQ(file_test::OpenDescriptors(), descriptors);
    EXPECT_FALSE(root.Exists("nowhere.lock"));
    if (root.Exists("elsewhere.lock")) {
      EXPECT_EQ(root.Read("elsewhere.lock"), "kept");
    }
  }
}

// A holder learns when its lock no longer keeps others out: the store
// directory it locked is not the one the store's path names any more (moved
// away and made again). A deleted lock file alone changes nothing.
TEST(FileLock, TheHolderLearnsWhenTheLockedStoreDirectoryIsReplaced) {
  namespace fs = std::filesystem;
  testing::TempRoot root;
  root.MakeStoreTree();
  FileLock first;
  ASSERT_EQ(first.Acquire(kLock, 0), Status::Locked) << first.Error();
  fs::remove(root.At(kLockFile));
  EXPECT_EQ(first.Lost(), "");

  fs::rename(root.At("C/Store"), root.At("C/Store.old"));
  root.MakeStoreTree();
  EXPECT_EQ(first.Lost(), "[C:\\Store] is no longer the directory this run locked");
  FileLock second;
  EXPECT_EQ(second.Acquire(kLock, 0), Status::Locked) << "the new store is nobody's";
}

}  // namespace
}  // namespace vexilo::platform
