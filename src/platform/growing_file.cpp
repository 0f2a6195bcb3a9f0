// Reads and appends through kept descriptors that follow the path.
#include "platform/growing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dir_listings.h"
#include "platform/paths.h"

namespace vexilo::platform {

GrowingFile::GrowingFile(std::string pathText) : pathText_(std::move(pathText)) {}

bool GrowingFile::Follow(Kept& kept, int flags, struct stat& status) {
  // The kept descriptor serves while the path, as mapped when it was opened,
  // still leads to the same file. Anything else (gone, replaced, a path that
  // now maps elsewhere because an entry of another spelling appeared) is
  // resolved afresh, as an open by path would.
  if (kept.fd && ::lstat(linuxPath_.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_dev == kept.device && status.st_ino == kept.inode) {
    return true;
  }
  kept.fd.reset();
  const std::optional<std::string> path = MapPath(pathText_);
  if (!path) {
    errno = EINVAL;
    return false;
  }
  const int openFlags = (flags & ~O_CREAT) | O_NOFOLLOW | O_CLOEXEC;
  UniqueFd fd(::open(path->c_str(), openFlags));
  if (!fd && errno == ENOENT && (flags & O_CREAT) != 0) {
    // Made here: its directory entry is made durable with the first durable
    // append, so that a journal that says something cannot vanish whole.
    fd.reset(::open(path->c_str(), openFlags | O_CREAT | O_EXCL, 0644));
    if (fd) {
      createdUnsynced_ = true;
    } else if (errno == EEXIST) {
      fd.reset(::open(path->c_str(), openFlags));
    }
  }
  if (!fd) return false;
  if (::fstat(fd.get(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return false;
  }
  linuxPath_ = *path;
  kept = Kept{std::move(fd), status.st_dev, status.st_ino};
  return true;
}

void GrowingFile::LetGoOutsideScopes() {
  if (ListingsKept()) return;
  reader_.fd.reset();
  appender_.fd.reset();
}

ReadStatus GrowingFile::ReadFrom(std::int64_t offset, std::string& content, FileVersion& version) {
  const ReadStatus status = Read(offset, content, version);
  LetGoOutsideScopes();
  return status;
}

OpResult GrowingFile::Append(std::string_view content, bool durable) {
  OpResult result = Write(content, durable);
  LetGoOutsideScopes();
  return result;
}

ReadStatus GrowingFile::Read(std::int64_t offset, std::string& content, FileVersion& version) {
  content.clear();
  struct stat status {};
  // Non-blocking, as every reader here opens: a pipe put in its place would
  // block an open for reading.
  if (!Follow(reader_, O_RDONLY | O_NONBLOCK, status)) {
    return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
  }
  version = FileVersion{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::int64_t>(status.st_size)};
  if (offset < 0 || offset >= status.st_size) return ReadStatus::Ok;
  content.resize(static_cast<std::size_t>(status.st_size - offset));
  std::size_t done = 0;
  // Up to the length it had at the status read: what is appended meanwhile
  // is read the next time.
  while (done < content.size()) {
    const ssize_t length = ::pread(reader_.fd.get(), content.data() + done, content.size() - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (length < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return ReadStatus::Failed;
    }
    if (length == 0) break;
    done += static_cast<std::size_t>(length);
  }
  content.resize(done);
  version.size = offset + static_cast<std::int64_t>(done);
  return ReadStatus::Ok;
}

OpResult GrowingFile::Write(std::string_view content, bool durable) {
  struct stat status {};
  if (!Follow(appender_, O_WRONLY | O_APPEND | O_CREAT, status)) {
    return {false, errno == EINVAL ? "the path cannot name a file" : std::strerror(errno)};
  }
  const int fd = appender_.fd.get();
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {false, std::strerror(n < 0 ? errno : EIO)};
    done += static_cast<std::size_t>(n);
  }
  // The data and the length that reaches it: no other attribute of the file
  // is needed to read the line back, so fdatasync does what fsync would.
  if (durable && ::fdatasync(fd) != 0) {
    const int error = errno;
    // After a failed sync the kernel may have dropped the pages it could not
    // write: the next append starts from a fresh open.
    appender_.fd.reset();
    return {false, std::strerror(error)};
  }
  if (durable && createdUnsynced_) {
    if (!SyncDirectory(DirectoryOf(linuxPath_))) return {false, std::strerror(errno)};
    createdUnsynced_ = false;
  }
  return {true, {}};
}

}  // namespace vexilo::platform
