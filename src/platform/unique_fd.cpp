// Closing for the descriptor, directory and stream owners.
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace vexilo::platform {

void UniqueFd::reset(int fd) noexcept {
  // Equal descriptors are left open, so reset(get()) keeps the descriptor it goes on holding
  // instead of closing it.
  if (fd_ >= 0 && fd_ != fd) {
    const int saved = errno;
    ::close(fd_);
    errno = saved;
  }
  fd_ = fd;
}

bool UniqueFd::close() noexcept {
  // release() empties this owner before the close, and an owner that held nothing (-1) counts as a
  // successful close.
  const int fd = release();
  return fd < 0 || ::close(fd) == 0;
}

void DirCloser::operator()(DIR* dir) const noexcept {
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
}

void FileCloser::operator()(std::FILE* file) const noexcept {
  const int saved = errno;
  std::fclose(file);
  errno = saved;
}

}  // namespace vexilo::platform
