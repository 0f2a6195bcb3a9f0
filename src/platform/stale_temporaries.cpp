// The sweep of stale temporary copies. Only a regular file named as this
// layer names its temporaries, whose writing process no longer exists, is
// removed: a copy another run is still writing is never touched.
#include "platform/stale_temporaries.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/dir_listings.h"
#include "platform/paths.h"
#include "platform/temp_files.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

int RemoveStaleTemporaries(std::string_view directoryText) {
  const std::optional<std::string> directory = MapPath(directoryText);
  if (!directory) return 0;
  std::vector<std::string> stale;
  const auto consider = [&stale](std::string_view name) {
    const long pid = TemporaryOwner(name);
    // A process that still exists may be writing it (or have the id again):
    // left alone.
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return;
    stale.emplace_back(name);
  };
  if (!ForEachKeptName(*directory, consider)) {
    const UniqueDir dir(::opendir(directory->c_str()));
    if (!dir) return 0;
    while (const dirent* entry = ::readdir(dir.get())) consider(entry->d_name);
  }
  int removed = 0;
  for (const std::string& name : stale) {
    const std::string path = *directory + "/" + name;
    struct stat st {};
    ListingChange change(*directory);
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) {
      change.Removed(name);
      ++removed;
    }
  }
  return removed;
}

}  // namespace vexilo::platform
