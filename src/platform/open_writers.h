// Telling whether another process still has a file open for writing (a
// transfer in progress), the way a Windows reader's unshared open would fail.
//
// First choice: a read lease (fcntl F_SETLEASE, F_RDLCK) on our own read-only
// descriptor. The kernel refuses it (EAGAIN) while any descriptor has the file
// open for writing, and while we hold it a writer's open waits until we let
// go, so nothing can start writing while we read. Taking a lease needs the
// caller to own the file or to hold CAP_LEASE, and some file systems have no
// leases; when the kernel refuses for such a reason (EACCES, EPERM, EINVAL,
// ...), the fallback scans /proc/[pid]/fd of every process we may inspect for
// a descriptor on the same device and inode whose fdinfo flags say O_WRONLY or
// O_RDWR. The scan sees only processes we are allowed to inspect (our own
// user's, or all of them when privileged), so it is the weaker check: with
// it a file also counts as being written until it has settled (last written
// at least 5 seconds ago, unchanged at two looks a second apart; a file whose
// time lies ahead of our clock, unchanged at looks spread over 5 seconds).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>

namespace vexilo::platform {

enum class WriterCheck { Lease, ProcScan };

// Holds the check for the time a descriptor is read. Construct it on an open
// read-only descriptor of a regular file; it releases the lease (if it took
// one) when it is destroyed, before the descriptor is closed.
class ReadGuard {
 public:
  explicit ReadGuard(int fd);
  // The same, given the descriptor's status just read (not read again). With
  // `closedAfter` the descriptor is closed right after the guard goes, and
  // the close ends the lease: it is not released first.
  ReadGuard(int fd, const struct stat& opened, bool closedAfter);
  ~ReadGuard();
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

  // Another process has the file open for writing: do not read it.
  bool busy() const { return busy_; }
  WriterCheck method() const { return method_; }
  // Call after reading. With a lease nothing can have changed; with the scan
  // the file is checked again (size and times, and the writers), so a writer
  // that came while we read is still noticed. True: treat as busy.
  bool ChangedWhileReading() const;

 private:
  void Check();

  int fd_;
  bool busy_ = false;
  bool leased_ = false;
  bool closedAfter_ = false;
  WriterCheck method_ = WriterCheck::Lease;
  struct stat before_ {};
};

// The fallback scan: true when a descriptor of any process we can inspect,
// other than `ownFd` of this process, has the file (device, inode) open with
// O_WRONLY or O_RDWR.
bool ScanForWriters(dev_t device, ino_t inode, int ownFd);

// Tests force the fallback even where a lease would be granted.
void UseProcScanOnlyForTesting(bool on);
// Tests shorten the 5 seconds for which the fallback watches a file whose
// modification time lies ahead of this machine's clock.
void SetFutureWatchForTesting(std::chrono::milliseconds watch);

}  // namespace vexilo::platform
