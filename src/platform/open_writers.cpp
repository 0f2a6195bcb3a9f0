// Detection of other writers of a file: read lease first, /proc scan after.
#include "platform/open_writers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>

#include "platform/unique_fd.h"

namespace vexilo::platform {

namespace {

bool g_procScanOnly = false;

// Files seen settled, by device, inode, size and modification time: a file
// that has not changed since needs no second wait.
using FileState = std::tuple<dev_t, ino_t, off_t, time_t, long>;
std::mutex g_settledMutex;
std::set<FileState> g_settled;

FileState StateOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// How long a file whose time lies ahead of this machine's clock is watched.
std::chrono::milliseconds g_futureWatch{5000};

// The file's state now, by the descriptor; false when it cannot be read.
bool LookAgain(int fd, const struct stat& first) {
  struct stat again {};
  return ::fstat(fd, &again) == 0 && StateOf(again) == StateOf(first);
}

// A file written "in the future" (the sender's clock runs ahead of ours)
// would never be 5 seconds old by its own time until our clock passed it:
// it is judged by what this run sees instead, the same size and time at
// looks spread over the watch by the run's own clock.
bool SettledWhileWatched(int fd, const struct stat& first) {
  constexpr auto kBetweenLooks = std::chrono::milliseconds(1000);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto watched = std::chrono::steady_clock::now() - start;
    if (watched >= g_futureWatch) return true;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(kBetweenLooks, g_futureWatch - watched));
    if (!LookAgain(fd, first)) return false;
  }
}

// Without a lease, a writer of another account (a transfer daemon running as
// its own user) is invisible to the scan. Such a file is taken only once it
// has settled: last written at least 5 seconds ago, and the same size and
// modification time at two looks a second apart.
bool Settled(int fd, const struct stat& first) {
  constexpr time_t kQuietSeconds = 5;
  {
    const std::lock_guard<std::mutex> lock(g_settledMutex);
    if (g_settled.count(StateOf(first)) != 0) return true;
  }
  const time_t now = std::time(nullptr);
  if (first.st_mtim.tv_sec > now) {
    if (!SettledWhileWatched(fd, first)) return false;
  } else {
    if (now - first.st_mtim.tv_sec < kQuietSeconds) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!LookAgain(fd, first)) return false;
  }
  const std::lock_guard<std::mutex> lock(g_settledMutex);
  g_settled.insert(StateOf(first));
  return true;
}

// A lease break is signalled to the lease holder with SIGIO, whose default
// action ends the process. When nobody in the program has claimed SIGIO it
// is ignored here, once, and a break signal is then simply dropped. When
// somebody has, the descriptor's owner is cleared right after the lease is
// granted, so that their handler never sees our breaks. True when SIGIO is
// ignored by this.
bool QuietLeaseBreakSignal() {
  static const bool ignoredHere = [] {
    struct sigaction current {};
    if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      return ::sigaction(SIGIO, &ignore, nullptr) == 0;
    }
    return false;
  }();
  return ignoredHere;
}

bool ParseNumber(const char* text, long& value) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && *end == '\0';
}

// The access mode of a descriptor from /proc/PID/fdinfo/FD: the "flags:" line
// holds the open flags in octal.
bool OpenForWriting(int fdinfoDir, const char* fdName) {
  const UniqueFd info(::openat(fdinfoDir, fdName, O_RDONLY | O_CLOEXEC));
  if (!info) return false;
  char buffer[512];
  ssize_t length;
  do {
    length = ::read(info.get(), buffer, sizeof buffer - 1);
  } while (length < 0 && errno == EINTR);
  if (length <= 0) return false;
  buffer[length] = '\0';
  const std::string text(buffer, static_cast<std::size_t>(length));
  const std::size_t at = text.find("flags:");
  if (at == std::string::npos) return false;
  const unsigned long flags = std::strtoul(text.c_str() + at + 6, nullptr, 8);
  const unsigned long mode = flags & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

bool ProcessWrites(long pid, dev_t device, ino_t inode, int ownFd, pid_t self) {
  const std::string base = "/proc/" + std::to_string(pid);
  UniqueFd directory(::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory) return false;  // gone, or not ours to inspect
  const UniqueDir fds(::fdopendir(directory.get()));
  if (!fds) return false;
  const int fdDir = directory.release();  // closed with the stream from here
  UniqueFd fdinfoDir;
  bool writing = false;
  while (!writing) {
    const dirent* entry = ::readdir(fds.get());
    if (entry == nullptr) break;
    long fd = 0;
    if (!ParseNumber(entry->d_name, fd)) continue;
    if (pid == self && (fd == ownFd || fd == fdDir)) continue;
    struct stat st {};
    if (::fstatat(fdDir, entry->d_name, &st, 0) != 0) continue;
    if (st.st_dev != device || st.st_ino != inode) continue;
    if (!fdinfoDir) {
      fdinfoDir.reset(::open((base + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!fdinfoDir) break;
    }
    writing = OpenForWriting(fdinfoDir.get(), entry->d_name);
  }
  return writing;
}

}  // namespace

void UseProcScanOnlyForTesting(bool on) { g_procScanOnly = on; }

void SetFutureWatchForTesting(std::chrono::milliseconds watch) { g_futureWatch = watch; }

bool ScanForWriters(dev_t device, ino_t inode, int ownFd) {
  const UniqueDir proc(::opendir("/proc"));
  if (!proc) return false;
  const pid_t self = ::getpid();
  bool writing = false;
  while (!writing) {
    const dirent* entry = ::readdir(proc.get());
    if (entry == nullptr) break;
    long pid = 0;
    if (!ParseNumber(entry->d_name, pid)) continue;
    writing = ProcessWrites(pid, device, inode, ownFd, self);
  }
  return writing;
}

ReadGuard::ReadGuard(int fd) : fd_(fd) {
  ::fstat(fd_, &before_);
  Check();
}

ReadGuard::ReadGuard(int fd, const struct stat& opened, bool closedAfter)
    : fd_(fd), closedAfter_(closedAfter), before_(opened) {
  Check();
}

void ReadGuard::Check() {
  if (!g_procScanOnly) {
    const bool breaksIgnored = QuietLeaseBreakSignal();
    if (::fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
      leased_ = true;
      if (!breaksIgnored) ::fcntl(fd_, F_SETOWN, 0);
      return;
    }
    if (errno == EAGAIN) {
      busy_ = true;
      return;
    }
    // EACCES/EPERM (not the owner, no CAP_LEASE), EINVAL (no leases on this
    // file system): fall back to the scan.
  }
  method_ = WriterCheck::ProcScan;
  busy_ = ScanForWriters(before_.st_dev, before_.st_ino, fd_) || !Settled(fd_, before_);
}

ReadGuard::~ReadGuard() {
  // A lease belongs to the open file: closing its only descriptor ends it.
  if (leased_ && !closedAfter_) ::fcntl(fd_, F_SETLEASE, F_UNLCK);
}

bool ReadGuard::ChangedWhileReading() const {
  if (leased_ || busy_) return busy_;
  struct stat after {};
  if (::fstat(fd_, &after) != 0) return true;
  if (after.st_size != before_.st_size || after.st_mtim.tv_sec != before_.st_mtim.tv_sec ||
      after.st_mtim.tv_nsec != before_.st_mtim.tv_nsec ||
      after.st_ctim.tv_sec != before_.st_ctim.tv_sec ||
      after.st_ctim.tv_nsec != before_.st_ctim.tv_nsec) {
    return true;
  }
  return ScanForWriters(before_.st_dev, before_.st_ino, fd_);
}

}  // namespace vexilo::platform
