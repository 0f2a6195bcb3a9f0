// Changes to directory entries: making a directory, copying, deleting and
// renaming files. Only regular files are copied or deleted; a copy replaces
// its target in one step (a temporary file renamed over it) and leaves a file
// still being written alone; a rename never overwrites; every change tells
// the kept listing of its directory (dir_listings.h).
#include "platform/file_changes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/dir_listings.h"
#include "platform/file_internal.h"
#include "platform/keep_alive.h"
#include "platform/open_writers.h"
#include "platform/path_internal.h"
#include "platform/paths.h"
#include "platform/temp_files.h"

namespace vexilo::platform {

namespace {

constexpr const char* kBusyText = "the file is open for writing by another process";
constexpr const char* kNotRegularText = "not a regular file";
constexpr std::size_t kCopyChunk = 1 << 20;

// Copies `length` bytes from the start of `from` into `to`: in the kernel
// where it can, through a buffer where it cannot (other file system, no
// support). The length is the source's size when it was opened; a source
// that changes while it is copied is caught by the reader's guard, so the
// copy stops there rather than asking once more for an end it knows.
bool CopyData(int from, int to, std::size_t length) {
  std::size_t done = 0;
  bool inKernel = true;
  while (inKernel && done < length) {
    const ssize_t copied =
        ::copy_file_range(from, nullptr, to, nullptr, std::min(kCopyChunk, length - done), 0);
    if (copied == 0) return true;
    if (copied > 0) {
      done += static_cast<std::size_t>(copied);
      KeepAlive();  // a large copy lets a window repaint between chunks
      continue;
    }
    if (errno == EINTR) continue;
    if (done == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                      errno == EBADF || errno == EPERM)) {
      inKernel = false;
      break;
    }
    return false;
  }
  if (done >= length) return true;
  std::string buffer(std::min(kCopyChunk, length), '\0');
  while (done < length) {
    const ssize_t read = ::read(from, buffer.data(), std::min(buffer.size(), length - done));
    if (read < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (read == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(read))) return false;
    done += static_cast<std::size_t>(read);
  }
  return true;
}

}  // namespace

bool MakeDirectory(std::string_view pathText) {
  const std::optional<PathParts> parts = ParsePath(pathText);
  if (!parts) return false;
  if (parts->kind == PathKind::Drive) {
    // A drive always exists on Windows: make the root (with its parents, a
    // fresh machine may have none of it) and the drive directory when they
    // are missing.
    struct stat st {};
    std::error_code ignored;
    if (::stat(Root().c_str(), &st) != 0) std::filesystem::create_directories(Root(), ignored);
    const std::string drive = MapPrefix(*parts);
    if (::stat(drive.c_str(), &st) != 0) ::mkdir(drive.c_str(), 0777);
  }
  // A share is there only when mounted; the share directory itself is never
  // made, and nothing below a missing one can be.
  if (parts->components.empty()) return false;
  LeafStatus ignored;
  return ::mkdir(MapParts(*parts, ignored).c_str(), 0777) == 0;
}

OpResult CopyFile(std::string_view from, std::string_view to) {
  struct stat sourceStat {};
  bool mappable = true;
  const UniqueFd in = OpenNamedForReading(from, sourceStat, mappable);
  if (!mappable) return Failure(EINVAL);
  if (!in) return Failure(errno);
  LeafStatus targetLeaf;
  const std::optional<std::string> target = MapPath(to, targetLeaf, true);
  if (!target) return Failure(EINVAL);

  struct stat targetStat {};
  if (LeafLstat(*target, targetLeaf, targetStat) == 0) {
    if (S_ISDIR(targetStat.st_mode)) return Failure(EISDIR);
    if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
      return Success();  // a file copied onto itself: nothing to do
    }
  }

  // Declared after the source descriptor: the guard goes first, and the
  // descriptor's close then ends the lease.
  const ReadGuard guard(in.get(), sourceStat, true);
  if (guard.busy()) return Failure(kBusyText);
  ListingChange change(DirectoryOf(*target),
                       targetLeaf.directoryKnown ? &targetLeaf.directory : nullptr);
  std::string tempPath;
  // The copy gets the source's permission bits: at its creation when the
  // creation mask leaves them as they are, else set afterwards (and until
  // then it is readable by its owner only).
  const mode_t mode = sourceStat.st_mode & 0777;
  const bool modeAtCreation = (mode & CreationMask()) == 0;
  UniqueFd out = CreateTempBeside(*target, modeAtCreation ? mode : 0600, tempPath);
  if (!out) return Failure(errno);
  if ((!modeAtCreation && ::fchmod(out.get(), mode) != 0) ||
      !CopyData(in.get(), out.get(), static_cast<std::size_t>(sourceStat.st_size))) {
    const int error = errno;
    return AbandonTemp(std::move(out), tempPath, error);
  }
  if (guard.ChangedWhileReading()) {
    AbandonTemp(std::move(out), tempPath, EBUSY);
    return Failure(kBusyText);
  }
  return CommitTemp(std::move(out), tempPath, *target, change);
}

namespace {

OpResult Delete(std::string_view pathText, bool durably) {
  LeafStatus leaf;
  const std::optional<std::string> path = MapPath(pathText, leaf);
  if (!path) return Failure(EINVAL);
  struct stat st {};
  if (LeafLstat(*path, leaf, st) != 0) return Failure(errno);
  if (!S_ISREG(st.st_mode)) return Failure(kNotRegularText);
  const std::string directory = DirectoryOf(*path);
  ListingChange change(directory);
  if (::unlink(path->c_str()) != 0) return Failure(errno);
  change.Removed(LastComponentOf(*path));
  if (durably && !SyncDirectory(directory, change.StatusAfter())) return Failure(errno);
  return Success();
}

}  // namespace

OpResult DeleteFile(std::string_view pathText) { return Delete(pathText, false); }

OpResult DeleteFileDurably(std::string_view pathText) { return Delete(pathText, true); }

OpResult RenameFile(std::string_view from, std::string_view to) {
  const std::optional<std::string> source = MapPath(from);
  if (!source) return Failure(EINVAL);
  const std::optional<std::string> target = MapPath(to);
  if (!target) return Failure(EINVAL);
  ListingChange leaving(DirectoryOf(*source));
  ListingChange arriving(DirectoryOf(*target));
  const auto moved = [&] {
    leaving.Removed(LastComponentOf(*source));
    arriving.Added(LastComponentOf(*target));
    return Success();
  };
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0)
    return moved();
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return Failure(errno);
  // No RENAME_NOREPLACE on this file system: a hard link fails when the
  // target exists, so link then unlink keeps the same promise.
  if (::link(source->c_str(), target->c_str()) != 0) return Failure(errno);
  if (::unlink(source->c_str()) != 0) {
    const int error = errno;
    ::unlink(target->c_str());
    return Failure(error);
  }
  return moved();
}

}  // namespace vexilo::platform
