// Reads of maintenance files guarded against writers: a file another process
// still has open for writing (a transfer in progress) is not read, and one
// that changed while it was read is not taken; only regular files are opened,
// never through a link, and a pipe never blocks the open.
#include "platform/guarded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>

#include "platform/file_internal.h"
#include "platform/open_writers.h"
#include "platform/path_internal.h"
#include "platform/paths.h"

namespace vexilo::platform {

UniqueFd OpenRegularForReading(const std::string& linuxPath, struct stat& st) {
  UniqueFd fd(::open(linuxPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return fd;
  int error = 0;
  if (::fstat(fd.get(), &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (error != 0) {
    errno = error;
    return UniqueFd();
  }
  return fd;
}

UniqueFd OpenNamedForReading(std::string_view pathText, struct stat& st, bool& mappable) {
  // The text is parsed once, for the guess and for the full mapping.
  const std::optional<PathParts> parts = ParsePath(pathText);
  mappable = parts.has_value();
  if (!parts) {
    errno = ENOENT;
    return UniqueFd();
  }
  if (const std::optional<std::string> guess = KeptPathGuess(*parts)) {
    UniqueFd fd = OpenRegularForReading(*guess, st);
    if (fd || (errno != ENOENT && errno != ENOTDIR)) return fd;
  }
  LeafStatus ignored;
  return OpenRegularForReading(MapParts(*parts, ignored), st);
}

namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 18;

// Opens a maintenance file, checks that no other process is writing it and
// reads it: `sized` learns the size first, `consume` gets the pieces.
ReadStatus ReadGuarded(std::string_view pathText, const std::function<void(std::size_t)>& sized,
                       const std::function<void(std::string_view)>& consume,
                       FileStatus* opened = nullptr) {
  struct stat st {};
  bool mappable = true;
  const UniqueFd fd = OpenNamedForReading(pathText, st, mappable);
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadStatus::Missing;
    // Another process holds a write lease: it is writing the file now.
    if (errno == EWOULDBLOCK) return ReadStatus::Busy;
    return ReadStatus::Failed;
  }
  const ReadGuard guard(fd.get(), st, true);
  if (guard.busy()) return ReadStatus::Busy;
  // Up to the size it had when opened: nothing can write it while the lease
  // is held, and without one the guard notices a change of size.
  const auto size = static_cast<std::size_t>(st.st_size);
  sized(size);
  const std::size_t piece = std::clamp<std::size_t>(size, 1, kReadPiece);
  const auto buffer = std::make_unique_for_overwrite<char[]>(piece);
  for (std::size_t done = 0; done < size;) {
    const ssize_t length = ::read(fd.get(), buffer.get(), std::min(piece, size - done));
    if (length < 0) {
      if (errno == EINTR) continue;
      return ReadStatus::Failed;
    }
    if (length == 0) break;
    consume(std::string_view(buffer.get(), static_cast<std::size_t>(length)));
    done += static_cast<std::size_t>(length);
  }
  if (guard.ChangedWhileReading()) return ReadStatus::Busy;
  if (opened != nullptr) *opened = ToStatus(st);
  return ReadStatus::Ok;
}

}  // namespace

ReadStatus ReadWholeFile(std::string_view pathText, std::string& content) {
  content.clear();
  const ReadStatus status = ReadGuarded(
      pathText, [&content](std::size_t size) { content.reserve(size); },
      [&content](std::string_view piece) { content.append(piece); });
  if (status != ReadStatus::Ok) content.clear();
  return status;
}

ReadStatus ReadFileInPieces(std::string_view pathText,
                            const std::function<void(std::string_view)>& consume,
                            FileStatus* opened) {
  return ReadGuarded(
      pathText, [](std::size_t) {}, consume, opened);
}

bool IsOpenForWriting(std::string_view pathText) {
  const std::optional<std::string> path = MapPath(pathText);
  if (!path) return false;
  struct stat st {};
  const UniqueFd fd = OpenRegularForReading(*path, st);
  if (!fd) return errno == EWOULDBLOCK;
  const ReadGuard guard(fd.get(), st, true);
  return guard.busy();
}

}  // namespace vexilo::platform
