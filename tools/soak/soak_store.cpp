/*
 * Builds the scratch store the soak runs against and runs pos-host beside it. StorePlaces::Under
 * derives every path from the scratch directory, so ScratchParent and MakeScratch come first.
 * MakeStore then makes the tree, copies the stock tool and has invdb build the inventory database.
 * FillArchiveFamilies can then fill the archive directories. HostProcess starts pos-host as a
 * child, learns its port from the first line it prints and reaps it on Stop.
 */
#include "soak_store.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "arrivals.h"

namespace vexilo::soak {

namespace fs = std::filesystem;

// Every path is a plain string join below `scratch`; nothing is created here.
StorePlaces StorePlaces::Under(const std::string& scratch) {
  StorePlaces p;
  p.scratch = scratch;
  p.root = scratch + "/root";
  p.store = p.root + "/C/Store";
  p.inbound = p.store + "/Inbound";
  p.pos = p.root + "/C/POS";
  p.db = scratch + "/db";
  p.runs = scratch + "/runs";
  p.hostRecords = scratch + "/host.records";
  p.journal = p.store + "/vexilo-journal.jsonl";
  p.olderJournal = p.store + "/vexilo-journal.1.jsonl";
  p.stockJournal = p.pos + "/StockPost.journal";
  p.lock = p.store + "/vexilo.lock";
  return p;
}

std::string ScratchParent() {
  const char* configured = std::getenv("VEXILO_SOAK_DIR");
  if (configured != nullptr && *configured != '\0') return configured;
  std::error_code ignored;
  if (fs::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return fs::temp_directory_path(ignored).string();
}

std::string MakeScratch(const std::string& parent) {
  std::string pattern = parent + "/vexilo-soak-XXXXXX";
  // mkdtemp replaces the six X characters in place in `pattern`, so the returned string names the
  // directory it made.
  if (::mkdtemp(pattern.data()) == nullptr) return "";
  return pattern;
}

bool MakeStore(const StorePlaces& places, const std::string& binDir, int inventoryItems,
               std::string& error) {
  std::error_code failed;
  for (const char* dir : {"Inbound", "PLUmnt", "BINmnt", "EXEmnt", "GIVmnt", "FDSmnt", "EXPmnt",
                          "PLMmnt", "ALLmnt"}) {
    fs::create_directories(places.Archive(dir), failed);
  }
  for (const std::string& dir : {places.pos, places.db, places.runs})
    fs::create_directories(dir, failed);
  if (failed) {
    error = "cannot make the store tree: " + failed.message();
    return false;
  }
  // The build's stock tool, where the hand-off looks first.
  fs::copy_file(binDir + "/StockPost.exe", places.pos + "/StockPost.exe",
                fs::copy_options::overwrite_existing, failed);
  if (failed) {
    error = "cannot copy StockPost.exe: " + failed.message();
    return false;
  }

  const std::string items = places.scratch + "/items.txt";
  {
    std::ofstream out(items);
    // Each line is the first nine characters of the item's inventory key, a comma and "item <i>";
    // this file is the one handed to invdb create.
    for (int i = 0; i < inventoryItems; ++i)
      out << Arrivals::InventoryKey(i).substr(0, 9) << ",item " << i << "\n";
  }
  // invdb's own words go to a file beside the store, read only when it fails.
  const std::string log = places.scratch + "/invdb.out";
  const pid_t pid = ::fork();
  // In the child, invdb's output and errors both go to the log; exit 127 marks an exec that
  // failed.
  if (pid == 0) {
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (logFd >= 0) {
      ::dup2(logFd, STDOUT_FILENO);
      ::dup2(logFd, STDERR_FILENO);
    }
    const std::string program = binDir + "/invdb";
    ::execl(program.c_str(), program.c_str(), "create", "-C", places.db.c_str(), items.c_str(),
            static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  // waitpid is retried when a signal interrupts it; a failed fork (pid < 0) skips the wait and is
  // reported by the check below.
  while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "invdb could not make the INV-R database (see " + log + ")";
    return false;
  }
  return true;
}

bool FillArchiveFamilies(const StorePlaces& places, std::string& error) {
  struct Family {
    const char* directory;
    const char* stem;
    bool csv;
  };
  static constexpr Family kFamilies[] = {
      {"PLUmnt", "FDN_Maintenance", true}, {"BINmnt", "PRS_BIN", false},
      {"GIVmnt", "GIV_Maintenance", true}, {"FDSmnt", "FDS_Maintenance", true},
      {"EXPmnt", "EXP_BIN", false},        {"PLMmnt", "GIV_Maintenance", true},
  };
  constexpr int kOldestGeneration = 100;
  for (const Family& family : kFamilies) {
    // Families kept as csv begin at generation -1, which names the family's .csv file; the rest
    // are .000 to .100, so a csv family gets 102 files and another 101.
    for (int generation = family.csv ? -1 : 0; generation <= kOldestGeneration; ++generation) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%03d", generation);
      const std::string name = family.stem + std::string(generation < 0 ? ".csv" : suffix);
      std::ofstream out(places.Archive(family.directory) + "/" + name, std::ios::binary);
      // About the size of the files the soak sends.
      std::string content = "older file " + name + " of the store's first months\r\n";
      content.resize(512, '.');
      out << content;
      if (!out) {
        error = "cannot write " + places.Archive(family.directory) + "/" + name;
        return false;
      }
    }
  }
  return true;
}

bool HostProcess::Start(std::string& error) {
  int out[2];
  if (::pipe(out) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // Opened before fork so the child's standard error is appended to the errors file; when it
  // cannot be opened, the child keeps the soak's standard error.
  const int errFd = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_ = ::fork();
  if (pid_ == 0) {
    // pos-host ends with the soak, however the soak ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(out[1], STDOUT_FILENO);
    if (errFd >= 0) ::dup2(errFd, STDERR_FILENO);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(program_.c_str(), program_.c_str(), "--port", "0", "--bind", "127.0.0.1", "--store",
            records_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(out[1]);
  if (errFd >= 0) ::close(errFd);
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  // Reads until the first newline arrives, pos-host closes its output, or 30 seconds pass with
  // nothing to read; each poll waits anew, so the total can be longer.
  while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
    char buffer[128];
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  const std::string prefix = "pos-host: listening on port ";
  // The line must begin with the prefix, and atoi stops at the newline: "pos-host: listening on
  // port 40123\n" gives 40123, and any other line gives 0.
  port_ = line.rfind(prefix, 0) == 0 ? std::atoi(line.c_str() + prefix.size()) : 0;
  if (port_ <= 0) {
    error = "pos-host did not start (see " + errors_ + ")";
    // Kills and reaps the child, so a pos-host that printed something else does not stay behind.
    Stop(SIGKILL);
    return false;
  }
  return true;
}

void HostProcess::Stop(int signal) {
  // Does nothing when no child runs, so the destructor can follow an earlier Stop; once the child
  // is reaped, Running is false and port is 0.
  if (pid_ <= 0) return;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  port_ = 0;
}

}  // namespace vexilo::soak
