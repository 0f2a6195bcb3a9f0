// Owners of the system's open-file objects: a descriptor, a directory stream,
// a C stream.
// Each closes what it holds when it goes, so an early return cannot leak and
// no path has to remember to close. The raw handle is lent out with get() for
// the calls that need it and stays owned here.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>

namespace vexilo::platform {

// A file descriptor (a file, a directory, a socket); -1 holds nothing.
// Closing keeps errno as it was, so a failure path can report the error that
// sent it there after the descriptor has gone.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it.
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor (errno kept) and holds `fd` instead.
  void reset(int fd = -1) noexcept;
  // Closes now and says whether the system accepted the close: for a file
  // just written a failed close can be the only sign that the data did not
  // reach the disk. False with errno set; the descriptor is gone either way.
  bool close() noexcept;

 private:
  int fd_ = -1;
};

// A directory stream from opendir/fdopendir, closed with closedir.
struct DirCloser {
  void operator()(DIR* dir) const noexcept;
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// A C stream from fopen, closed with fclose. Where the outcome of the close
// matters (the last buffered bytes are written then), close it with
// std::fclose(file.release()) and look at the result.
struct FileCloser {
  void operator()(std::FILE* file) const noexcept;
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace vexilo::platform
