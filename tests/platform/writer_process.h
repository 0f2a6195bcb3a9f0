// Another process holding a file open, for the tests of "still being
// written": a forked child opens the file, says so, and keeps it open until
// released.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vexilo::platform {

class OtherProcessHolding {
 public:
  OtherProcessHolding(const std::string& linuxPath, int flags) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(linuxPath.c_str(), flags | O_CLOEXEC);
      char answer = fd >= 0 ? '1' : '0';
      (void)!::write(ready[1], &answer, 1);
      (void)!::read(release[0], &answer, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = '0';
    opened_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
  }
  ~OtherProcessHolding() { Release(); }
  OtherProcessHolding(const OtherProcessHolding&) = delete;
  OtherProcessHolding& operator=(const OtherProcessHolding&) = delete;

  bool opened() const { return opened_; }

  // Closes the child's descriptor by ending the child.
  void Release() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    if (pid_ > 0) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool opened_ = false;
};

}  // namespace vexilo::platform
