// File operations with the Windows semantics the importer relies on, on path
// texts (see paths.h). None of them throws.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace vexilo::platform {

struct FileStatus {
  std::time_t lastWrite = 0;  // seconds since the epoch
  std::int64_t size = 0;
  bool isDirectory = false;  // the directory attribute (0x10)
  bool isRegular = false;    // a regular file (never a link, device, socket, pipe)
};

// Status of whatever the path names (symbolic links are not followed);
// nullopt when it does not exist or cannot be read.
std::optional<FileStatus> GetStatus(std::string_view pathText);

// True when the path names an existing regular file.
bool FileExists(std::string_view pathText);

// Whether the path names nothing at all: true only when the system says so
// (no such file or directory); a status that could not be read (no
// permission, an I/O error) is not an absence, and `error` says why.
bool SurelyAbsent(std::string_view pathText, std::string& error);
// True when the path names an existing directory (a symbolic link to a
// directory counts: a directory kept on another disk is still the directory).
bool DirectoryExists(std::string_view pathText);

// Creates one directory level (no parents). For a drive path the root and the
// drive directory are created first when missing; a share directory
// ($VEXILO_ROOT/UNC/SERVER/SHARE) is never created, so nothing can be made on
// a share that is not there. False when it could not be made (also when it
// exists already).
bool MakeDirectory(std::string_view pathText);

// Result of an operation that reports the system's error text on failure.
struct OpResult {
  bool ok = false;
  std::string error;  // the system's error text (strerror) when !ok
  explicit operator bool() const { return ok; }
};

// Copies a regular file onto `to`, replacing an existing target: the bytes are
// written under a temporary name beside the target and renamed over it, so no
// reader ever sees half a file and a running program can be replaced. The
// permission bits of the source are kept. Fails (and leaves the target as it
// was) when the source is not a regular file, is still open for writing by
// another process, or any write fails (disk full, no permission). Copying a
// file onto itself succeeds and changes nothing.
OpResult CopyFile(std::string_view from, std::string_view to);

// Deletes a regular file. Never deletes a directory, link, device, socket or
// pipe: for those the error text is "not a regular file". Fails, with the
// system's error text, when nothing was deleted.
OpResult DeleteFile(std::string_view pathText);

// DeleteFile, and the deletion made durable (the directory synced) before it
// returns: for a file whose being gone is recorded afterwards, so that a
// power cut cannot bring back a file the record calls finished. A failed
// sync is a failure, though the file is gone.
OpResult DeleteFileDurably(std::string_view pathText);

// Renames a file; fails when the target exists (the Windows move semantics),
// reporting the system's error text.
OpResult RenameFile(std::string_view from, std::string_view to);

// One entry of a directory search.
struct DirEntry {
  std::string name;  // the name as stored on disk
  FileStatus status;
};

// Wildcard search by the Windows rules: the last component of `searchText` is
// the pattern ('*' any run of characters dots included, '?' one character,
// letters without regard to case). Entries whose names could not be Windows
// file names are never returned. With `regularOnly` only regular files are
// returned. Order: the names in descending order compared without regard to
// case (ties broken by the bytes), so every run sees the same order.
// A directory that does not exist holds nothing; any other failure to read
// it (not a directory, no permission, an I/O error) is no answer at all: it
// is said in `error` when given, with the system's error text.
std::vector<DirEntry> FindFiles(std::string_view searchText, bool regularOnly, std::string* error = nullptr);

// Windows wildcard matching of one name against one pattern.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Outcome of reading a whole maintenance file.
enum class ReadStatus { Ok, Missing, Busy, Failed };

// Reads a whole regular file into `content`. Busy when another process still
// has it open for writing (a transfer in progress): nothing is read then.
// Missing when the path names nothing (or cannot name a file); Failed for a
// link, directory, pipe or device, or a read error. `content` is empty unless
// the result is Ok.
ReadStatus ReadWholeFile(std::string_view pathText, std::string& content);

// Which file a path named when it was read, and how long it was (see
// growing_file.h).
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};

// Reads a regular file piece by piece, handing each piece to `consume` as it
// is read, with the checks of ReadWholeFile. A result other than Ok voids
// the pieces already handed over: Busy can also come after the last piece
// (the file changed while it was read, where no lease could be taken).
// With `opened`, the status of the file as it was opened (the size and time
// that go with the pieces) is put there when the result is Ok.
ReadStatus ReadFileInPieces(std::string_view pathText, const std::function<void(std::string_view)>& consume,
                            FileStatus* opened = nullptr);

// True when another process has the file open for writing.
bool IsOpenForWriting(std::string_view pathText);

// Writes `content` to `pathText` completely, under a temporary name beside it
// renamed over the old file, so a reader sees the old file or the new one.
OpResult WriteFileAtomically(std::string_view pathText, std::string_view content);
// The same for a Linux path as it is (a file outside the store, such as the
// run's metrics).
OpResult WriteLocalFileAtomically(const std::string& linuxPath, std::string_view content);

// The same, for a file written piece by piece as it is made: the pieces go
// through a buffer into the temporary file, and Commit syncs it and renames
// it over the target (a replaced file keeps its permission bits). Without
// a Commit, or when anything failed, the temporary file is removed and the
// target stays as it was.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::string_view pathText);
  // A Linux path as it is, for a file outside the store.
  struct LinuxPath {
    const std::string& path;
  };
  explicit AtomicFileWriter(LinuxPath path);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  void Write(std::string_view bytes);
  // Success when every byte is in the target.
  OpResult Commit();

 private:
  void Open(const std::optional<std::string>& target);
  void Flush();

  std::string target_;
  std::string tempPath_;
  UniqueFd fd_;
  std::string buffer_;
  int error_ = 0;  // the first failure, 0 while none
};

// Removes, from the directory `directoryText`, the temporary copies that a
// run of this program killed half-way left behind: regular files named as
// CopyFile and WriteFileAtomically name them (".NAME:tmp-PID-...") whose
// process PID no longer exists. Returns how many were removed.
int RemoveStaleTemporaries(std::string_view directoryText);

// Local time of a file time formatted with "%Y/%m/%d %H:%M:%S %a %b" in the
// C locale, e.g. "2003/03/14 09:05:07 Fri Mar".
std::string FormatFileTime(std::time_t time);

}  // namespace vexilo::platform
