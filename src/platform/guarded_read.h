// Reads of maintenance files that leave a file alone while another process
// still has it open for writing (a transfer in progress), the way a Windows
// reader's unshared open fails; see open_writers.h for how that is told.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/file_status.h"

namespace vexilo::platform {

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
ReadStatus ReadFileInPieces(std::string_view pathText,
                            const std::function<void(std::string_view)>& consume,
                            FileStatus* opened = nullptr);

// True when another process has the file open for writing.
bool IsOpenForWriting(std::string_view pathText);

}  // namespace vexilo::platform
