/*
 * Gives each test a fresh directory from mkdtemp under the system temporary path, plus the
 * environment variables that point programs at it; both are undone in reverse when the TempRoot
 * goes. File helpers resolve paths relative to that directory through At. RunCommand runs a shell
 * command with its output sent to two temporary files, then reads both back and deletes them.
 */
#include "support/temp_root.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vexilo::testing {

namespace {

std::string MakeTempDirectory() {
  std::string templ = (fs::temp_directory_path() / "vexilo-test-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

}  // namespace

// Members start in header order: path_, oldCwd_ and noHost_ come before the ScopedEnv members, so
// the directory and port exist when hostPort_ reads noHost_.port().
TempRoot::TempRoot(const std::string& computerName)
    : path_(MakeTempDirectory()),
      oldCwd_(fs::current_path().string()),
      root_("VEXILO_ROOT", path_),
      computerName_("VEXILO_COMPUTERNAME", computerName),
      hostPort_("VEXILO_HOST_PORT", std::to_string(noHost_.port())),
      settingsFile_("VEXILO_SETTINGS_FILE", std::nullopt) {
  // The settings variable is saved as it was by its constructor, then set to an empty value for
  // the test's life.
  settingsFile_.Set("");
  // Throwing here still runs the destructors of the members already built, so the four variables
  // are restored.
  if (noHost_.port() == 0) throw std::runtime_error("no closed port for the host link");
}

TempRoot::~TempRoot() {
  std::error_code ec;
  // Leaves the directory first, since a test may have made it or a subdirectory the current one.
  // The error_code overloads keep a failure from throwing out of the destructor.
  fs::current_path(oldCwd_, ec);
  fs::remove_all(path_, ec);
}

std::string TempRoot::At(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void TempRoot::Write(std::string_view relative, std::string_view content) const {
  const fs::path p = At(relative);
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempRoot::Read(std::string_view relative) const {
  std::ifstream f(At(relative), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool TempRoot::Exists(std::string_view relative) const {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling symbolic link still counts as existing.
  return fs::exists(fs::symlink_status(At(relative), ec));
}

void TempRoot::MakeDirs(std::string_view relative) const { fs::create_directories(At(relative)); }

void TempRoot::MakeStoreTree() const {
  for (const char* d : {"ALLmnt", "PLUmnt", "BINmnt", "Inbound", "GIVmnt", "FDSmnt", "EXEmnt",
                        "EXPmnt", "PLMmnt"}) {
    MakeDirs(std::string("C/Store/") + d);
  }
  MakeDirs("C/POS");
}

ProgramResult RunCommand(const std::string& command) {
  ProgramResult result;
  char outName[] = "/tmp/vexilo-out-XXXXXX";
  char errName[] = "/tmp/vexilo-err-XXXXXX";
  // mkstemp only reserves unique names. The descriptors are closed at once and the shell's
  // redirections truncate and refill the files.
  const int outFd = mkstemp(outName);
  const int errFd = mkstemp(errName);
  close(outFd);
  close(errFd);
  const std::string full = "(" + command + ") >" + outName + " 2>" + errName;
  const int status = std::system(full.c_str());
  // exitStatus stays -1 when system fails or the child ends on a signal.
  if (status != -1 && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  auto slurp = [](const char* name) {
    std::ifstream f(name, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  };
  result.out = slurp(outName);
  result.err = slurp(errName);
  unlink(outName);
  unlink(errName);
  return result;
}

std::string BinPath(std::string_view program) {
  // VEXILO_BIN_DIR must be defined when this file is compiled.
  return std::string(VEXILO_BIN_DIR) + "/" + std::string(program);
}

}  // namespace vexilo::testing
