// Temporary files beside a target: how they are named, created, committed
// over the target or removed. A commit syncs the data before the rename and
// the directory after it, so a power cut leaves the old file or the new one;
// the name format here is the one the stale-copy sweep reads back.
#include "platform/temp_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/file_internal.h"

namespace vexilo::platform {

namespace {

// This process's id, asked of the system once (and again in a child made by
// fork): every temporary name carries it.
pid_t ProcessId() {
  static pid_t pid = [] {
    ::pthread_atfork(nullptr, nullptr, [] { pid = ::getpid(); });
    return ::getpid();
  }();
  return pid;
}

}  // namespace

bool WriteAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(fd, data, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

mode_t CreationMask() {
  static const mode_t mask = [] {
    const UniqueFile status(std::fopen("/proc/self/status", "re"));
    if (!status) return mode_t{0777};
    char line[256];
    unsigned value = 0;
    while (std::fgets(line, sizeof line, status.get()) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &value) == 1) return static_cast<mode_t>(value & 0777);
    }
    return mode_t{0777};
  }();
  return mask;
}

UniqueFd CreateTempBeside(const std::string& target, mode_t mode, std::string& tempPath) {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  const std::string name = LastComponentOf(target).substr(0, 200);
  const std::string directory = DirectoryOf(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ":tmp-%d-%x-%u", static_cast<int>(ProcessId()), seed,
                  counter.fetch_add(1));
    tempPath = directory;
    tempPath.append("/.").append(name).append(suffix);
    UniqueFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return UniqueFd();
}

OpResult CommitTemp(UniqueFd fd, const std::string& tempPath, const std::string& target,
                    ListingChange& change) {
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    return Failure(error);
  }
  if (::rename(tempPath.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(tempPath.c_str());
    return Failure(error);
  }
  change.Added(LastComponentOf(target));
  SyncDirectory(DirectoryOf(target), change.StatusAfter());
  return Success();
}

OpResult AbandonTemp(UniqueFd fd, const std::string& tempPath, int error) {
  fd.reset();
  ::unlink(tempPath.c_str());
  return Failure(error);
}

long TemporaryOwner(std::string_view name) {
  if (name.empty() || name[0] != '.') return -1;
  const std::size_t mark = name.rfind(":tmp-");
  if (mark == std::string_view::npos) return -1;
  std::string_view rest = name.substr(mark + 5);
  long pid = 0;
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 10) {
    pid = pid * 10 + (rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || digits >= rest.size() || rest[digits] != '-') return -1;
  rest.remove_prefix(digits + 1);
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 >= rest.size()) return -1;
  return pid;
}

}  // namespace vexilo::platform
