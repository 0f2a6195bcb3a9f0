// The machine's name and the start of companion programs.
#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/keep_alive.h"

extern char** environ;

namespace vexilo::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char buffer[PATH_MAX];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
  return std::string(buffer) + "/" + path;
}

// Releases posix_spawn's attribute and file-action objects on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The whole number in the environment variable `name` when it lies in
// [lowest, highest]; `fallback` when it is unset, not a number or out of range.
int NumberFromEnvironment(const char* name, long lowest, long highest, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < lowest || value > highest) return fallback;
  return static_cast<int>(value);
}

}  // namespace

int HostLinkPort() { return NumberFromEnvironment("VEXILO_HOST_PORT", 1, 65535, 700); }

int LockWaitMilliseconds() {
  return NumberFromEnvironment("VEXILO_LOCK_WAIT_MS", 0, 600000, 60000);
}

std::string FormatUtc(std::time_t time, const char* format) {
  std::tm utc{};
  ::gmtime_r(&time, &utc);
  char text[64];
  return std::strftime(text, sizeof text, format, &utc) == 0 ? std::string() : std::string(text);
}

std::string ComputerName() {
  const char* configured = std::getenv("VEXILO_COMPUTERNAME");
  if (configured != nullptr && *configured != '\0') return configured;
  char buffer[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  std::string name(buffer);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

ProcessResult RunHidden(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory) {
  ProcessResult result;
  // The child changes its directory before it starts the program, so a
  // relative program path is fixed against ours first.
  const std::string path = Absolute(program);

  SpawnSetup setup;
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                     0);
  }
  // Nothing else of ours (the host link's socket, open files) goes along.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  posix_spawn_file_actions_addchdir_np(&setup.actions, workingDirectory.c_str());
  // The program starts with default signal handling and nothing blocked,
  // whatever this process ignores (SIGPIPE for the link, SIGIO for leases).
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  // A process group of its own: a Ctrl-C at the terminal reaches the whole
  // foreground group, and the importer, which finishes the file in hand
  // before it stops, waits for the program rather than see it killed half-way
  // through its work.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  const int error =
      ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (error != 0) {
    result.error = std::strerror(error);
    return result;
  }
  result.started = true;
  int status = 0;
  pid_t waited;
  // A window waiting for the program keeps repainting meanwhile.
  const bool keepAlive = KeepAliveInstalled();
  for (;;) {
    waited = ::waitpid(pid, &status, keepAlive ? WNOHANG : 0);
    if (waited < 0 && errno == EINTR) continue;
    if (waited != 0) break;
    KeepAlive();
    std::this_thread::sleep_for(std::chrono::milliseconds(kKeepAliveSliceMs));
  }
  if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::string FindOnPath(std::string_view name) {
  if (name.empty()) return std::string();
  if (name.find('/') != std::string_view::npos) {
    const std::string path(name);
    return IsExecutableFile(path) ? path : std::string();
  }
  const char* value = std::getenv("PATH");
  const std::string searchPath = value != nullptr ? value : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = searchPath.find(':', start);
    std::string candidate =
        searchPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (candidate.empty()) candidate.push_back('.');  // an empty entry is the current directory
    candidate.push_back('/');
    candidate.append(name);
    if (IsExecutableFile(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::string();
}

std::string ExecCompanion(std::string_view name, char* const argv[]) {
  // /proc/self/exe, not argv[0]: the program may have been started through
  // PATH, a link or a relative path.
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return std::strerror(errno);
  std::string directory(self, static_cast<std::size_t>(length));
  directory.resize(directory.rfind('/') + 1);

  // A candidate that is missing (ENOENT) lets the next one be tried; any
  // other failure is what the operator needs to hear about.
  int failure = ENOENT;
  for (const char* place : {"", "../libexec/vexilo/"}) {
    const std::string candidate = directory + place + std::string(name);
    ::execv(candidate.c_str(), argv);
    if (errno != ENOENT && failure == ENOENT) failure = errno;
  }
  return std::strerror(failure);
}

}  // namespace vexilo::platform

namespace vexilo::platform {

bool IsJournalStream(int fd) {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  char extra = 0;
  if (std::sscanf(stream, "%llu:%llu%c", &device, &inode, &extra) != 2) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  return static_cast<unsigned long long>(status.st_dev) == device &&
         static_cast<unsigned long long>(status.st_ino) == inode;
}

}  // namespace vexilo::platform
