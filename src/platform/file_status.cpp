// Status reads of what a path text names. A read never changes anything, and
// an answer of "absent" is given only when the system says so: a status that
// could not be read is not taken for a missing file.
#include "platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/file_internal.h"
#include "platform/path_internal.h"
#include "platform/paths.h"

namespace vexilo::platform {

FileStatus ToStatus(const struct stat& st) {
  FileStatus status;
  status.lastWrite = st.st_mtime;
  status.size = static_cast<std::int64_t>(st.st_size);
  status.isDirectory = S_ISDIR(st.st_mode);
  status.isRegular = S_ISREG(st.st_mode);
  return status;
}

int LeafLstat(const std::string& path, const LeafStatus& leaf, struct stat& st) {
  switch (leaf.known) {
    case LeafStatus::Known::Present:
      st = leaf.status;
      return 0;
    case LeafStatus::Known::Absent:
      errno = ENOENT;
      return -1;
    case LeafStatus::Known::No:
      break;
  }
  return ::lstat(path.c_str(), &st);
}

std::optional<FileStatus> GetStatus(std::string_view pathText) {
  LeafStatus leaf;
  const std::optional<std::string> path = MapPath(pathText, leaf);
  if (!path) return std::nullopt;
  struct stat st {};
  if (LeafLstat(*path, leaf, st) != 0) return std::nullopt;
  return ToStatus(st);
}

bool SurelyAbsent(std::string_view pathText, std::string& error) {
  error.clear();
  LeafStatus leaf;
  const std::optional<std::string> path = MapPath(pathText, leaf);
  if (!path) return true;
  struct stat st {};
  if (LeafLstat(*path, leaf, st) == 0) return false;
  if (errno == ENOENT || errno == ENOTDIR) return true;
  error = std::strerror(errno);
  return false;
}

bool FileExists(std::string_view pathText) {
  const std::optional<FileStatus> status = GetStatus(pathText);
  return status && status->isRegular;
}

bool DirectoryExists(std::string_view pathText) {
  // A directory reached through a symbolic link (an Inbound kept on another
  // disk) is a directory all the same.
  const std::optional<std::string> path = MapPath(pathText);
  if (!path) return false;
  struct stat st {};
  return ::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vexilo::platform
