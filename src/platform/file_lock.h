// One run at a time: an exclusive lock on a lock file, held for the life of
// the owner. Every run of the importer on a store takes the same file, so two
// runs never apply, archive or consume the same files at once. The lock is
// the system's (flock): it goes with the process, also when it is killed.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace vexilo::platform {

class FileLock {
 public:
  enum class Status {
    Locked,   // held by this object
    Busy,     // another holder kept it for the whole wait
    NoPlace,  // the directory it would live in does not exist
    Failed,   // it could not be opened or locked: `error` says why
  };

  FileLock() = default;

  // Opens (creating) the lock file at `pathText` and takes the lock, trying
  // again until `waitMs` milliseconds have passed (0: once).
  Status Acquire(std::string_view pathText, int waitMs);
  // Gives the lock up.
  void Release() { fd_.reset(); }

  bool Held() const { return static_cast<bool>(fd_); }
  const std::string& Error() const { return error_; }

 private:
  UniqueFd fd_;
  std::string error_;
};

}  // namespace vexilo::platform
