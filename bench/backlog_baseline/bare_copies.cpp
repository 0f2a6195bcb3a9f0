// The least a program can do with a backlog of waiting executables: for each
// regular file in Inbound, copy it into the POS directory and into EXEmnt (each
// copy written under a temporary name, synced, renamed over the target and
// the directory synced, as the importer copies) and delete it from Inbound. The backlog benchmark
// runs it next to an unattended importer run over the same files, as the floor to compare with.
//
// Usage: backlog_bare_copies INBOUND POS ARCHIVE   (Linux directories)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Copy(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const std::string temp = to + ".copying";
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = ::write(out, buffer, static_cast<std::size_t>(n)) == n;
  }
  ok = ok && ::fsync(out) == 0;
  if (out >= 0) ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok || ::rename(temp.c_str(), to.c_str()) != 0) return false;
  // The rename itself made durable, as the importer makes it.
  const int directory =
      ::open(to.substr(0, to.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  ok = ::fsync(directory) == 0;
  ::close(directory);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: backlog_bare_copies INBOUND POS ARCHIVE\n");
    return 2;
  }
  const std::string inbound = argv[1], pos = argv[2], archive = argv[3];
  std::vector<std::string> names;
  DIR* dir = ::opendir(inbound.c_str());
  if (dir == nullptr) return 1;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string waiting = inbound + "/" + name;
    if (!Copy(waiting, pos + "/" + name) || !Copy(waiting, archive + "/" + name) ||
        ::unlink(waiting.c_str()) != 0) {
      std::perror(waiting.c_str());
      return 1;
    }
  }
  return 0;
}
