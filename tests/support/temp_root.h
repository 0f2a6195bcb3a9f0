// A fresh VEXILO_ROOT for one test, removed afterwards, with helpers to make
// and read small real files under it. The environment it sets (the root, the
// computer name, a host link port that nobody answers, no settings file, so
// that a store machine's /etc/default/vexilo-import stays out of the tests)
// is put back as it was when the root goes.
#pragma once

#include <string>
#include <string_view>

#include "support/closed_port.h"
#include "support/scoped_env.h"

namespace vexilo::testing {

class TempRoot {
 public:
  // Creates a temporary directory, sets VEXILO_ROOT to it,
  // VEXILO_COMPUTERNAME to `computerName` and VEXILO_HOST_PORT to a port of
  // this machine that refuses connections: a program started under the root
  // finds no host unless the test starts one and names its port.
  explicit TempRoot(const std::string& computerName = "STORE7");
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
  // The port VEXILO_HOST_PORT names: bound, never listening.
  int closedHostPort() const { return noHost_.port(); }
  // Linux path of a path relative to the root ("C/Store/Inbound/x").
  std::string At(std::string_view relative) const;
  // Writes a file (parents created), replacing it.
  void Write(std::string_view relative, std::string_view content) const;
  // Reads a file; empty when missing.
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  void MakeDirs(std::string_view relative) const;
  // Makes C/Store with every maintenance directory and C/POS.
  void MakeStoreTree() const;

 private:
  std::string path_;
  std::string oldCwd_;
  ClosedPort noHost_;
  ScopedEnv root_;
  ScopedEnv computerName_;
  ScopedEnv hostPort_;
  ScopedEnv settingsFile_;
};

// Result of running a program of the build.
struct ProgramResult {
  int exitStatus = -1;  // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Runs `command` through /bin/sh with the current environment plus
// `environment` ("NAME=value NAME2=value" prefix), capturing its output.
ProgramResult RunCommand(const std::string& command);

// The path of a program built into build/bin.
std::string BinPath(std::string_view program);

}  // namespace vexilo::testing
