#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_internal.h"
#include "platform/paths.h"
#include "platform/stop_signals.h"

namespace vexilo::platform {

namespace {

// A lock path that is a directory, a link, a FIFO or a device is never used:
// opening a FIFO or a device could block or act on it, and a link could lead
// a run to lock (or create) a file anywhere.
std::string NotARegularFile(mode_t mode) {
  const char* what = S_ISDIR(mode)                    ? "a directory"
                     : S_ISLNK(mode)                  ? "a symbolic link"
                     : S_ISFIFO(mode)                 ? "a FIFO"
                     : S_ISSOCK(mode)                 ? "a socket"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                      : "something other";
  return std::string("it is ") + what +
         ", not a regular file: remove it, and the next run creates the lock file";
}

bool Same(const struct stat& st, dev_t device, ino_t inode) {
  return st.st_dev == device && st.st_ino == inode;
}

// The errors with which a file system refuses to lock a directory (network
// file systems that lock byte ranges of files opened for writing).
bool CannotLockDirectories(int error) {
  return error == EBADF || error == EINVAL || error == ENOLCK || error == EOPNOTSUPP;
}

template <typename Number>
bool ParseNumber(std::string_view text, int base, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc() && end == text.data() + text.size();
}

// The process that holds an exclusive flock on (device, inode), from the
// kernel's list of locks: "1: FLOCK  ADVISORY  WRITE 4321 fe:00:10962131 0
// EOF", the device's major and minor numbers in hexadecimal. 0 when no such
// lock is listed or its process cannot be seen from here.
pid_t FlockHolder(dev_t device, ino_t inode) {
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, mode, access, id;
    long long pid = 0;
    fields >> number >> type;
    if (type != "FLOCK") continue;  // a lock of another sort, or a waiter ("->")
    fields >> mode >> access >> pid >> id;
    if (!fields || access != "WRITE" || pid <= 0) continue;
    const std::size_t first = id.find(':');
    const std::size_t second = id.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    unsigned int high = 0;
    unsigned int low = 0;
    unsigned long long listedInode = 0;
    const std::string_view text(id);
    if (ParseNumber(text.substr(0, first), 16, high) &&
        ParseNumber(text.substr(first + 1, second - first - 1), 16, low) &&
        ParseNumber(text.substr(second + 1), 10, listedInode) && high == major(device) &&
        low == minor(device) && listedInode == inode) {
      return static_cast<pid_t>(pid);
    }
  }
  return 0;
}

// The process id a holder wrote into the lock file; 0 when there is none.
pid_t PidWrittenIn(const std::string& path) {
  struct stat st {};
  const UniqueFd file = OpenRegularForReading(path, st);
  if (!file) return 0;
  char text[24] = {};
  const ssize_t length = ::read(file.get(), text, sizeof text - 1);
  if (length <= 0) return 0;
  std::string_view written(text, static_cast<std::size_t>(length));
  while (!written.empty() && (written.back() == '\n' || written.back() == ' ')) {
    written.remove_suffix(1);
  }
  pid_t pid = 0;
  return ParseNumber(written, 10, pid) && pid > 0 ? pid : 0;
}

}  // namespace

FileLock::Try FileLock::TryOnce(const std::string& path, const std::string& directory) {
  UniqueFd held(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held) {
    const int error = errno;
    error_ = std::strerror(error);
    return error == ENOENT ? Try::NoPlace : Try::Failed;
  }
  if (directoryLocks_ && ::flock(held.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return Try::Busy;
    if (error == EINTR) return Try::Again;
    if (!CannotLockDirectories(error)) {
      error_ = std::strerror(error);
      return Try::Failed;
    }
    // The lock file alone, and Lost() watches it instead.
    directoryLocks_ = false;
  }

  // The lock path is looked at before it is opened, and checked again once
  // it is open (it may have been replaced between the two).
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
    error_ = NotARegularFile(seen.st_mode);
    return Try::Failed;
  }
  UniqueFd file(::open(path.c_str(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
  if (!file) {
    const int error = errno;
    if (::lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
      error_ = NotARegularFile(seen.st_mode);
    } else {
      error_ = std::strerror(error);
    }
    return error == ENOENT ? Try::NoPlace : Try::Failed;
  }
  struct stat opened {};
  if (::fstat(file.get(), &opened) != 0) {
    error_ = std::strerror(errno);
    return Try::Failed;
  }
  if (!S_ISREG(opened.st_mode)) {
    error_ = NotARegularFile(opened.st_mode);
    return Try::Failed;
  }
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) return Try::Busy;
    if (error == EINTR) return Try::Again;
    error_ = std::strerror(error);
    return Try::Failed;
  }
  // A file removed or replaced between the open and the lock is one nobody
  // else looks at any more: the path's file is locked, or none.
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !Same(named, opened.st_dev, opened.st_ino)) {
    return Try::Again;
  }

  // The holder's process id, for people and for the busy message of a run
  // that cannot read the system's list of locks. The lock holds without it
  // (on a full disk, say), so a failed write is passed over.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file.get(), 0) == 0) {
    const ssize_t written = ::pwrite(file.get(), pid.data(), pid.size(), 0);
    static_cast<void>(written);
  }

  struct stat directoryStatus {};
  if (::fstat(held.get(), &directoryStatus) != 0) {
    error_ = std::strerror(errno);
    return Try::Failed;
  }
  directoryDevice_ = directoryStatus.st_dev;
  directoryInode_ = directoryStatus.st_ino;
  fileDevice_ = opened.st_dev;
  fileInode_ = opened.st_ino;
  if (directoryLocks_) directory_ = std::move(held);
  file_ = std::move(file);
  return Try::Locked;
}

FileLock::Status FileLock::Acquire(std::string_view pathText, int waitMs) {
  Release();
  error_.clear();
  holder_ = 0;
  directoryLocks_ = true;
  const std::optional<std::string> path = MapPath(pathText);
  if (!path) {
    error_ = "the path cannot name a file";
    return Status::Failed;
  }
  const std::size_t slash = path->rfind('/');
  filePath_ = *path;
  directoryPath_ = slash == std::string::npos ? "." : slash == 0 ? "/" : path->substr(0, slash);
  fileText_ = pathText;
  const std::size_t backslash = pathText.rfind('\\');
  directoryText_ = backslash == std::string_view::npos ? std::string(".")
                                                       : std::string(pathText.substr(0, backslash));

  // A short pause between tries: the holder is a whole run, not a moment.
  constexpr auto kPause = std::chrono::milliseconds(50);
  // A file replaced just as it was locked is tried again at once, a few times.
  constexpr int kMostImmediateTries = 8;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  int immediate = 0;
  for (;;) {
    switch (TryOnce(filePath_, directoryPath_)) {
      case Try::Locked:
        return Status::Locked;
      case Try::NoPlace:
        return Status::NoPlace;
      case Try::Failed:
        return Status::Failed;
      case Try::Again:
        if (++immediate < kMostImmediateTries) continue;
        break;
      case Try::Busy:
        break;
    }
    immediate = 0;
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ = "held by another run";
      holder_ = FindHolder(filePath_, directoryPath_);
      return Status::Busy;
    }
    if (StopSignal() != 0) {
      error_ = "a stop signal came while another run held it";
      return Status::Stopped;
    }
    std::this_thread::sleep_for(kPause);
  }
}

void FileLock::Release() {
  // The file first: a run waiting for the directory then finds both free.
  file_.reset();
  directory_.reset();
}

std::string FileLock::Lost() const {
  if (!Held()) return "the lock is not held";
  struct stat now {};
  if (directory_) {
    if (::stat(directoryPath_.c_str(), &now) != 0 || !Same(now, directoryDevice_, directoryInode_))
      return "[" + directoryText_ + "] is no longer the directory this run locked";
    return std::string();
  }
  if (::lstat(filePath_.c_str(), &now) != 0 || !Same(now, fileDevice_, fileInode_))
    return "[" + fileText_ + "] was removed or replaced";
  return std::string();
}

pid_t FileLock::FindHolder(const std::string& path, const std::string& directory) const {
  struct stat st {};
  if (directoryLocks_ && ::stat(directory.c_str(), &st) == 0) {
    if (const pid_t pid = FlockHolder(st.st_dev, st.st_ino); pid > 0) return pid;
  }
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (const pid_t pid = FlockHolder(st.st_dev, st.st_ino); pid > 0) return pid;
  }
  return PidWrittenIn(path);
}

}  // namespace vexilo::platform
