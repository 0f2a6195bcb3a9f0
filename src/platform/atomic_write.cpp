// The atomic writer: a file written piece by piece into a temporary file
// beside its target, which replaces the target only on Commit and only when
// every byte was written; otherwise the target stays as it was.
#include "platform/atomic_write.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/dir_listings.h"
#include "platform/file_internal.h"
#include "platform/paths.h"
#include "platform/temp_files.h"

namespace vexilo::platform {

OpResult WriteFileAtomically(std::string_view pathText, std::string_view content) {
  AtomicFileWriter writer(pathText);
  writer.Write(content);
  return writer.Commit();
}

OpResult WriteLocalFileAtomically(const std::string& linuxPath, std::string_view content) {
  AtomicFileWriter writer(AtomicFileWriter::LinuxPath{linuxPath});
  writer.Write(content);
  return writer.Commit();
}

OpResult WriteLocalFileAtomically(const std::string& linuxPath, std::string_view content,
                                  mode_t mode) {
  AtomicFileWriter writer(AtomicFileWriter::LinuxPath{linuxPath});
  writer.SetMode(mode);
  writer.Write(content);
  return writer.Commit();
}

namespace {
constexpr std::size_t kWriteBuffer = std::size_t{1} << 16;
}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string_view pathText) { Open(MapPath(pathText)); }

AtomicFileWriter::AtomicFileWriter(LinuxPath path) { Open(path.path); }

void AtomicFileWriter::Open(const std::optional<std::string>& target) {
  if (!target) {
    error_ = EINVAL;
    return;
  }
  target_ = *target;
  struct stat targetStat {};
  const bool replacing = ::lstat(target_.c_str(), &targetStat) == 0;
  if (replacing && S_ISDIR(targetStat.st_mode)) {
    error_ = EISDIR;
    return;
  }
  // A new file gets the usual creation mode (the umask applies); a replaced
  // one keeps its permission bits.
  fd_ = CreateTempBeside(target_, 0666, tempPath_);
  if (!fd_) {
    error_ = errno;
    return;
  }
  if (replacing && S_ISREG(targetStat.st_mode) &&
      ::fchmod(fd_.get(), targetStat.st_mode & 0777) != 0) {
    error_ = errno;
  }
}

AtomicFileWriter::~AtomicFileWriter() {
  if (fd_) AbandonTemp(std::move(fd_), tempPath_, 0);
}

void AtomicFileWriter::Write(std::string_view bytes) {
  if (error_ != 0) return;
  if (buffer_.size() + bytes.size() <= kWriteBuffer) {
    if (buffer_.capacity() < kWriteBuffer) buffer_.reserve(kWriteBuffer);
    buffer_.append(bytes);
    return;
  }
  Flush();
  if (error_ != 0) return;
  // A piece larger than the buffer goes straight to the file.
  if (bytes.size() >= kWriteBuffer) {
    if (!WriteAll(fd_.get(), bytes.data(), bytes.size())) error_ = errno;
    return;
  }
  buffer_.append(bytes);
}

void AtomicFileWriter::Flush() {
  if (error_ == 0 && !buffer_.empty() && !WriteAll(fd_.get(), buffer_.data(), buffer_.size()))
    error_ = errno;
  buffer_.clear();
}

void AtomicFileWriter::SetMode(mode_t mode) {
  if (error_ == 0 && fd_ && ::fchmod(fd_.get(), mode) != 0) error_ = errno;
}

OpResult AtomicFileWriter::Commit() {
  Flush();
  if (error_ != 0) {
    if (fd_) return AbandonTemp(std::move(fd_), tempPath_, error_);
    return Failure(error_);
  }
  // Made sure of only now: the temporary file has changed the directory
  // since it was opened, and so may another process have.
  ListingChange change(DirectoryOf(target_));
  return CommitTemp(std::move(fd_), tempPath_, target_, change);
}

}  // namespace vexilo::platform
