// Reads and appends through kept descriptors that follow the path.
#include "platform/growing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/dir_listings.h"
#include "platform/paths.h"

namespace vexilo::platform {

namespace {

// errno of a path that names something other than a regular file: a value
// no open of a regular file gives.
constexpr int kNotRegular = EMEDIUMTYPE;

constexpr std::size_t kReadPiece = std::size_t{1} << 16;

}  // namespace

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
  // Never through a link, and never waiting: a pipe or a device put in the
  // journal's place would hold an open (and the run with it) for as long as
  // nobody opens its other end.
  const int openFlags = (flags & ~O_CREAT) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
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
  if (!fd) {
    // A link (O_NOFOLLOW), a directory, a pipe without a reader: no regular
    // file.
    if (errno == ELOOP || errno == EISDIR || errno == ENXIO) errno = kNotRegular;
    return false;
  }
  if (::fstat(fd.get(), &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) {
    errno = kNotRegular;
    return false;
  }
  linuxPath_ = *path;
  kept = Kept{std::move(fd), status.st_dev, status.st_ino};
  return true;
}

void GrowingFile::NoteError(int error) {
  if (error == kNotRegular) {
    error_ = "it is not a regular file";
  } else if (error == EINVAL) {
    error_ = "the path cannot name a file";
  } else {
    error_ = std::strerror(error);
  }
}

void GrowingFile::LetGoOutsideScopes() {
  if (ListingsKept()) return;
  reader_.fd.reset();
  appender_.fd.reset();
}

ReadStatus GrowingFile::Open(FileVersion& version) {
  struct stat status {};
  if (!Follow(reader_, O_RDONLY, status)) {
    const int error = errno;
    NoteError(error);
    return error == ENOENT || error == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
  }
  version = FileVersion{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::int64_t>(status.st_size)};
  return ReadStatus::Ok;
}

ReadStatus GrowingFile::Status(FileVersion& version) {
  const ReadStatus status = Open(version);
  LetGoOutsideScopes();
  return status;
}

ReadStatus GrowingFile::ReadRange(std::int64_t offset, std::size_t length, std::string& content,
                                  FileVersion& version) {
  content.clear();
  ReadStatus result = Open(version);
  if (result == ReadStatus::Ok && offset >= 0 && offset < version.size) {
    content.resize(std::min(length, static_cast<std::size_t>(version.size - offset)));
    std::size_t done = 0;
    while (done < content.size()) {
      const ssize_t n = ::pread(reader_.fd.get(), content.data() + done, content.size() - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        NoteError(errno);
        result = ReadStatus::Failed;
        break;
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    content.resize(result == ReadStatus::Ok ? done : 0);
  }
  LetGoOutsideScopes();
  return result;
}

ReadStatus GrowingFile::ReadInPieces(std::int64_t offset,
                                     const std::function<void(std::string_view)>& consume,
                                     FileVersion& version) {
  const ReadStatus opened = Open(version);
  if (opened != ReadStatus::Ok || offset < 0 || offset >= version.size) {
    LetGoOutsideScopes();
    return opened;
  }
  // Up to the length it had at the status read: what is appended meanwhile
  // is read the next time.
  const auto length = static_cast<std::size_t>(version.size - offset);
  const std::size_t piece = std::min(length, kReadPiece);
  const auto buffer = std::make_unique_for_overwrite<char[]>(piece);
  std::size_t done = 0;
  ReadStatus result = ReadStatus::Ok;
  while (done < length) {
    const ssize_t n = ::pread(reader_.fd.get(), buffer.get(), std::min(piece, length - done),
                              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteError(errno);
      result = ReadStatus::Failed;
      break;
    }
    if (n == 0) break;  // cut short meanwhile: what there was
    consume(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    done += static_cast<std::size_t>(n);
  }
  version.size = offset + static_cast<std::int64_t>(done);
  LetGoOutsideScopes();
  return result;
}

OpResult GrowingFile::AppendLine(std::string_view line, bool durable) {
  OpResult result = Write(line, durable);
  LetGoOutsideScopes();
  return result;
}

OpResult GrowingFile::Write(std::string_view line, bool durable) {
  struct stat status {};
  // Opened for reading too: a line is begun only after a look at the byte
  // before it.
  if (!Follow(appender_, O_RDWR | O_APPEND | O_CREAT, status)) {
    NoteError(errno);
    return {false, error_};
  }
  const int fd = appender_.fd.get();
  std::string_view content = line;
  std::string withFeed;
  if (status.st_size > 0) {
    char last = '\n';
    ssize_t n;
    do {
      n = ::pread(fd, &last, 1, status.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      NoteError(errno);
      return {false, error_};
    }
    if (n == 1 && last != '\n') {
      withFeed.reserve(line.size() + 1);
      withFeed.push_back('\n');
      withFeed.append(line);
      content = withFeed;
    }
  }
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      NoteError(n < 0 ? errno : EIO);
      return {false, error_};
    }
    done += static_cast<std::size_t>(n);
  }
  // The data and the length that reaches it: no other attribute of the file
  // is needed to read the line back, so fdatasync does what fsync would.
  if (durable && ::fdatasync(fd) != 0) {
    NoteError(errno);
    // After a failed sync the kernel may have dropped the pages it could not
    // write: the next append starts from a fresh open.
    appender_.fd.reset();
    return {false, error_};
  }
  if (durable && createdUnsynced_) {
    if (!SyncDirectory(DirectoryOf(linuxPath_))) {
      NoteError(errno);
      return {false, error_};
    }
    createdUnsynced_ = false;
  }
  return {true, {}};
}

}  // namespace vexilo::platform
