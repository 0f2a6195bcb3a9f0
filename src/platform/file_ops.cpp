// File operations on path texts with the Windows semantics the importer
// relies on: only regular files are read, copied or deleted; copies and
// writes replace their target in one step; a rename never overwrites; a file
// still being written by another process is left alone.
#include "platform/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#include "platform/dir_listings.h"
#include "platform/keep_alive.h"
#include "platform/open_writers.h"
#include "platform/path_internal.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

namespace {

constexpr const char* kBusyText = "the file is open for writing by another process";
constexpr const char* kNotRegularText = "not a regular file";
constexpr std::size_t kCopyChunk = 1 << 20;

OpResult Failure(int error) { return OpResult{false, std::strerror(error)}; }
OpResult Failure(const char* text) { return OpResult{false, text}; }
OpResult Success() { return OpResult{true, {}}; }

FileStatus ToStatus(const struct stat& st) {
  FileStatus status;
  status.lastWrite = st.st_mtime;
  status.size = static_cast<std::int64_t>(st.st_size);
  status.isDirectory = S_ISDIR(st.st_mode);
  status.isRegular = S_ISREG(st.st_mode);
  return status;
}

// Opens a regular file for reading without following a link and without
// blocking (a pipe would block an open for reading until a writer comes).
// Holds nothing, with errno set, when it cannot (ELOOP/ENOTSUP for a link or
// a file that is not regular).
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

// OpenRegularForReading of the file a path text names; `mappable` false
// (and nothing opened) when the text cannot name a file.
UniqueFd OpenNamedForReading(std::string_view pathText, struct stat& st, bool& mappable) {
  mappable = true;
  if (const std::optional<std::string> guess = KeptPathGuess(pathText)) {
    UniqueFd fd = OpenRegularForReading(*guess, st);
    if (fd || (errno != ENOENT && errno != ENOTDIR)) return fd;
  }
  const std::optional<std::string> path = MapPath(pathText);
  if (!path) {
    mappable = false;
    errno = ENOENT;
    return UniqueFd();
  }
  return OpenRegularForReading(*path, st);
}

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Copies `length` bytes from the start of `from` into `to`: in the kernel
// where it can, through a buffer where it cannot (other file system, no
// support). The length is the source's size when it was opened; a source
// that changes while it is copied is caught by the reader's guard, so the
// copy stops there rather than asking once more for an end it knows.
bool CopyData(int from, int to, std::size_t length) {
  std::size_t done = 0;
  bool inKernel = true;
  while (inKernel && done < length) {
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, std::min(kCopyChunk, length - done), 0);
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

// This process's id, asked of the system once (and again in a child made by
// fork): every temporary name carries it.
pid_t ProcessId() {
  static pid_t pid = [] {
    ::pthread_atfork(nullptr, nullptr, [] { pid = ::getpid(); });
    return ::getpid();
  }();
  return pid;
}

// The process's file creation mask, read once from /proc (asking umask(2)
// means setting it, which another thread could notice); 0777 when it cannot
// be read, so that callers always set the mode themselves.
mode_t CreationMask() {
  static const mode_t mask = [] {
    const UniqueFile status(std::fopen("/proc/self/status", "re"));
    if (!status) return mode_t{0777};
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status.get()) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) return static_cast<mode_t>(value & 0777);
    }
    return mode_t{0777};
  }();
  return mask;
}

// A new file beside `target` under a name no listing shows (a ':' can never
// be in a Windows file name) and no other writer picks.
UniqueFd CreateTempBeside(const std::string& target, mode_t mode, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const std::string name = LastComponentOf(target).substr(0, 200);
  const std::string directory = DirectoryOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ":tmp-%d-%x-%u", static_cast<int>(ProcessId()), seed,
                  counter.fetch_add(1));
    tempPath = directory + "/." + name + suffix;
    UniqueFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

// Finishes a temp file: flush to disk, close, rename over the target (the
// kept listing of its directory told), then the rename made durable. On any
// failure before the rename the temp file is removed and the target is as
// it was.
OpResult CommitTemp(UniqueFd fd, const std::string& tempPath, const std::string& target, ListingChange& change) {
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    return Failure(error);
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    return Failure(error);
  }
  change.Added(LastComponentOf(target));
  SyncDirectory(DirectoryOf(target), change.StatusAfter());
  return Success();
}

OpResult AbandonTemp(UniqueFd fd, const std::string& tempPath, int error) {
  fd.reset();
  ::unlink(tempPath.c_str());
  return Failure(error);
}

// Case-insensitive, then byte order, both descending.
bool ListsBefore(const DirEntry& a, const DirEntry& b) {
  const int d = CompareIgnoringCase(a.name, b.name);
  return d != 0 ? d > 0 : a.name > b.name;
}

bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

namespace {

// lstat of a mapped path, unless the mapping has just looked: 0, or -1 with
// errno set.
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

}  // namespace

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
  const std::optional<std::string> path = MapPath(pathText);
  return path && ::mkdir(path->c_str(), 0777) == 0;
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
  ListingChange change(DirectoryOf(*target), targetLeaf.directoryKnown ? &targetLeaf.directory : nullptr);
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
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) == 0) return moved();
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

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // Windows lets a pattern's final ".*" match no extension at all:
  // "PRS_BIN.*" finds PRS_BIN as well, and "*.*" finds every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::vector<DirEntry> FindFiles(std::string_view searchText, bool regularOnly, std::string* error) {
  std::vector<DirEntry> entries;
  const auto failed = [&](int code) {
    if (error != nullptr) *error = std::strerror(code);
    entries.clear();
    return entries;
  };
  const std::size_t split = searchText.find_last_of("\\/");
  const std::string_view pattern =
      split == std::string_view::npos ? searchText : searchText.substr(split + 1);
  if (pattern.empty() || !IsWindowsFileName(pattern)) return entries;
  std::string directory = ".";
  if (split != std::string_view::npos) {
    const std::optional<std::string> mapped = MapPath(searchText.substr(0, split + 1));
    if (!mapped) return entries;
    directory = *mapped;
  }
  // A name a path text cannot reach unchanged is never listed: one that
  // could not be a Windows name, and one with trailing blanks (a path text's
  // trailing blanks are dropped, so it would name another file).
  const auto listed = [&](std::string_view name) {
    return name != "." && name != ".." && name.back() != ' ' && IsWindowsFileName(name) &&
           WildcardMatch(pattern, name);
  };
  // False (with the error said) when the entry's status cannot be read.
  const auto add = [&](int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;  // gone since it was listed
    if (!regularOnly || S_ISREG(st.st_mode)) entries.push_back(DirEntry{std::string(name), ToStatus(st)});
    return true;
  };
  // Within a lookup scope the directory's kept listing serves.
  std::vector<std::string> keptNames;
  if (ForEachKeptName(directory, [&](std::string_view name) {
        if (listed(name)) keptNames.emplace_back(name);
      })) {
    const UniqueFd dirFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) return errno == ENOENT ? entries : failed(errno);
    for (const std::string& name : keptNames) {
      if (!add(dirFd.get(), name.c_str())) return failed(errno);
    }
  } else {
    const UniqueDir dir(::opendir(directory.c_str()));
    if (!dir) return errno == ENOENT ? entries : failed(errno);
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return failed(errno);
        break;
      }
      if (listed(entry->d_name) && !add(::dirfd(dir.get()), entry->d_name)) return failed(errno);
    }
  }
  std::sort(entries.begin(), entries.end(), ListsBefore);
  return entries;
}

namespace {

constexpr std::size_t kReadPiece = std::size_t{1} << 18;

// Opens a maintenance file, checks that no other process is writing it and
// reads it: `sized` learns the size first, `consume` gets the pieces.
ReadStatus ReadGuarded(std::string_view pathText, const std::function<void(std::size_t)>& sized,
                       const std::function<void(std::string_view)>& consume, FileStatus* opened = nullptr) {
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

ReadStatus ReadFileInPieces(std::string_view pathText, const std::function<void(std::string_view)>& consume,
                            FileStatus* opened) {
  return ReadGuarded(pathText, [](std::size_t) {}, consume, opened);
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
  if (replacing && S_ISREG(targetStat.st_mode) && ::fchmod(fd_.get(), targetStat.st_mode & 0777) != 0) {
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
  if (error_ == 0 && !buffer_.empty() && !WriteAll(fd_.get(), buffer_.data(), buffer_.size())) error_ = errno;
  buffer_.clear();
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

std::string FormatFileTime(std::time_t time) {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The zone is read once (a listing formats a time per row, and reading it
  // means a look at /etc/localtime each time), and again when TZ changes:
  // localtime_r alone would not see a new TZ.
  static bool zoneRead = false;
  static bool zoneTextSet = false;
  static std::string zoneText;
  const char* tz = std::getenv("TZ");
  const bool tzSet = tz != nullptr;
  if (!zoneRead || tzSet != zoneTextSet || (tzSet && zoneText != tz)) {
    ::tzset();
    zoneRead = true;
    zoneTextSet = tzSet;
    zoneText = tzSet ? tz : "";
  }
  struct tm local {};
  if (::localtime_r(&time, &local) == nullptr) return std::string();
  char buffer[64];
  const std::size_t length = ::strftime_l(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S %a %b", &local, cLocale);
  return std::string(buffer, length);
}

namespace {

// The process id in a temporary copy's name ".NAME:tmp-PID-SEED-COUNT", or
// -1 when the name is not one.
long TemporaryOwner(std::string_view name) {
  if (name.empty() || name[0] != '.') return -1;
  const std::size_t mark = name.rfind(":tmp-");
  if (mark == std::string_view::npos) return -1;
  std::string_view rest = name.substr(mark + 5);
  long pid = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 10) {
    pid = pid * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= rest.size() || rest[digits] != '-') return -1;
  rest.remove_prefix(digits + 1);
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 >= rest.size()) return -1;
  return pid;
}

}  // namespace

int RemoveStaleTemporaries(std::string_view directoryText) {
  const std::optional<std::string> directory = MapPath(directoryText);
  if (!directory) return 0;
  std::vector<std::string> stale;
  const auto consider = [&stale](std::string_view name) {
    const long pid = TemporaryOwner(name);
    // A process that still exists may be writing it (or have the id again):
    // left alone.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return;
    stale.emplace_back(name);
  };
  if (!ForEachKeptName(*directory, consider)) {
    const UniqueDir dir(::opendir(directory->c_str()));
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get())) consider(entry->d_name);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    const std::string path = *directory + "/" + name;
    struct stat st {};
    ListingChange change(*directory);
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) {
      change.Removed(name);
      ++removed;
    }
  }
  return removed;
}

}  // namespace vexilo::platform
