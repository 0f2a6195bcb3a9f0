// A file that only grows at its end, such as the store's journal, read and
// appended to many times by one run. Each read and each append acts on the
// file that the path text names at that moment, as if it were opened afresh;
// the descriptors are kept between the calls and only checked (one status
// read of the path) to be that file still, so a run that appends a few lines
// for every file it applies does not open and close the journal each time.
// A file replaced, renamed away or deleted since is let go and the path
// opened again. The descriptors are kept only while a lookup scope is open
// (a run); outside one (an operator's dialog, open for hours on a store
// share) each call opens and closes the file, holding nothing between.
//
// Only a regular file is read or written: a link, a directory, a pipe or a
// device in its place is refused, and no open ever waits (a pipe would hold
// an open until another process opened its other end).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/guarded_read.h"
#include "platform/op_result.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

class GrowingFile {
 public:
  GrowingFile() = default;
  explicit GrowingFile(std::string pathText);
  GrowingFile(GrowingFile&&) noexcept = default;
  GrowingFile& operator=(GrowingFile&&) noexcept = default;

  const std::string& PathText() const { return pathText_; }

  // From byte `offset` to the length the file has now, handed over in
  // pieces as they are read (a file of any length is read in little
  // memory), and which file it was. No lease is taken. A result other than
  // Ok voids the pieces already handed over.
  ReadStatus ReadInPieces(std::int64_t offset, const std::function<void(std::string_view)>& consume,
                          FileVersion& version);

  // The `length` bytes from `offset` (fewer where the file ends first), and
  // which file it was.
  ReadStatus ReadRange(std::int64_t offset, std::size_t length, std::string& content,
                       FileVersion& version);

  // Which file the path names now, and its length; nothing is read.
  ReadStatus Status(FileVersion& version);

  // Why the last read or append failed, in words for the operator: the
  // system's error text, or that the path names no regular file.
  const std::string& Error() const { return error_; }

  // Appends `line` (ending with its line feed) at the end, in one write, as
  // a line of its own: when the file ends in the middle of a line (a writer
  // killed half-way through it), a line feed ends that first, in the same
  // write, so that the new line is never glued to the broken one. The file
  // is created when missing. With `durable` the data and the length are on
  // the disk when it returns; without it they are written by the next
  // durable append (or by the system's own writeback), for a line whose
  // loss in a power cut changes nothing that matters.
  OpResult AppendLine(std::string_view line, bool durable);

 private:
  ReadStatus Open(FileVersion& version);
  OpResult Write(std::string_view line, bool durable);
  void LetGoOutsideScopes();
  void NoteError(int error);

  // A descriptor kept for the path, and which file it is.
  struct Kept {
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
  };
  // Makes `kept` the file the path names now, opened with `flags`: kept as
  // it is when the path still names it, else opened again. False (errno
  // set) when it cannot be opened; ENOENT when there is none, kNotRegular
  // for anything but a regular file.
  bool Follow(Kept& kept, int flags, struct stat& status);

  std::string pathText_;
  std::string linuxPath_;  // the path text mapped when it was last opened
  Kept reader_;
  Kept appender_;
  bool createdUnsynced_ = false;  // made by an append, its directory not synced yet
  std::string error_;
};

}  // namespace vexilo::platform
