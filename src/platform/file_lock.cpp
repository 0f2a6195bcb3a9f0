#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/paths.h"

namespace vexilo::platform {

FileLock::Status FileLock::Acquire(std::string_view pathText, int waitMs) {
  Release();
  error_.clear();
  const std::optional<std::string> path = MapPath(pathText);
  if (!path) {
    error_ = "the path cannot name a file";
    return Status::Failed;
  }
  UniqueFd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) {
    error_ = std::strerror(errno);
    return errno == ENOENT ? Status::NoPlace : Status::Failed;
  }
  // A short pause between tries: the holder is a whole run, not a moment.
  constexpr auto kPause = std::chrono::milliseconds(50);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = std::strerror(errno);
      return Status::Failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error_ = "held by another run";
      return Status::Busy;
    }
    std::this_thread::sleep_for(kPause);
  }
  fd_ = std::move(fd);
  return Status::Locked;
}

}  // namespace vexilo::platform
