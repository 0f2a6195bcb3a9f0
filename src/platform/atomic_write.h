// Writes that replace a file in one step: the bytes go to a temporary file
// beside the target, which is synced and renamed over it, so a reader sees
// the old file or the new one, never half of either.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/op_result.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

// Writes `content` to `pathText` completely, under a temporary name beside it
// renamed over the old file, so a reader sees the old file or the new one.
OpResult WriteFileAtomically(std::string_view pathText, std::string_view content);
// The same for a Linux path as it is (a file outside the store, such as the
// run's metrics).
OpResult WriteLocalFileAtomically(const std::string& linuxPath, std::string_view content);
// The same, the file getting exactly the permission bits `mode` (whatever the
// umask and the bits of the file it replaces) before it takes the name.
OpResult WriteLocalFileAtomically(const std::string& linuxPath, std::string_view content,
                                  mode_t mode);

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
  // Gives the file the permission bits `mode` in place of the usual ones.
  void SetMode(mode_t mode);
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

}  // namespace vexilo::platform
