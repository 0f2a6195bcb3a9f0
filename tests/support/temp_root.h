// A fresh VEXILO_ROOT for one test, removed afterwards, with helpers to make
// and read small real files under it.
#pragma once

#include <string>
#include <string_view>

namespace vexilo::testing {

class TempRoot {
 public:
  // Creates a temporary directory, sets VEXILO_ROOT to it and
  // VEXILO_COMPUTERNAME to `computerName`.
  explicit TempRoot(const std::string& computerName = "STORE7");
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& path() const { return path_; }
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
