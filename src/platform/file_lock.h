// One run at a time: an exclusive lock on a lock file and on the directory
// that holds it, kept for the life of the owner. Every run of the importer on
// a store takes the same two, so two runs never apply, archive or consume the
// same files at once. The locks are the system's (flock): they go with the
// process, also when it is killed.
//
// The directory's lock is what keeps a second run out while the first runs:
// a lock file can be deleted or replaced under its holder (an administrator
// clearing what looks stale), and a second run would then lock a new file
// and start beside the first; the store directory cannot go while it holds
// the store. The lock file stays for people and for file systems that cannot
// lock a directory: it holds the holder's process id.
#pragma once

#include <sys/types.h>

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
    Stopped,  // a stop signal came while waiting for another holder
    Failed,   // it could not be opened or locked: `error` says why
  };

  FileLock() = default;

  // Locks the directory of the lock file at `pathText`, then opens (creating)
  // the lock file and locks it, trying again until `waitMs` milliseconds
  // have passed (0: once) or a stop signal came. A lock path that is not a
  // regular file (a directory, a symbolic link, a FIFO) fails without being
  // opened for use, and never blocks.
  Status Acquire(std::string_view pathText, int waitMs);
  // Gives the lock up.
  void Release();

  bool Held() const { return static_cast<bool>(file_); }
  // Empty while the lock still keeps every other run out; otherwise what
  // changed under it: the locked directory is no longer the one its path
  // names (or, where directories cannot be locked, the lock file was removed
  // or replaced).
  std::string Lost() const;

  const std::string& Error() const { return error_; }
  // After Busy: the process id of the holder, 0 when it could not be learnt.
  pid_t HolderPid() const { return holder_; }

 private:
  enum class Try { Locked, Busy, Again, Failed, NoPlace };
  Try TryOnce(const std::string& path, const std::string& directory);
  pid_t FindHolder(const std::string& path, const std::string& directory) const;

  UniqueFd directory_;  // not held where the file system cannot lock a directory
  UniqueFd file_;
  std::string directoryPath_;  // the Linux paths, to look again at what they name
  std::string filePath_;
  std::string directoryText_;  // the path texts, for messages
  std::string fileText_;
  dev_t directoryDevice_ = 0;
  ino_t directoryInode_ = 0;
  dev_t fileDevice_ = 0;
  ino_t fileInode_ = 0;
  bool directoryLocks_ = true;  // false once the file system refused a directory's lock
  std::string error_;
  pid_t holder_ = 0;
};

}  // namespace vexilo::platform
