// The run state: what the dialog keeps for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/kinds.h"

namespace vexilo {

enum class SourceMarker { None, Inbound, Archive };

struct RunState {
  std::string computerName;
  std::string hostName;          // empty: this machine
  int hostPort = 700;
  std::uint16_t terminalAddress = 69;

  std::array<bool, kKindCount> current{};  // current kind flags
  bool unattended = false;
  bool fdnView = false;

  SourceMarker marker = SourceMarker::None;
  int selectedArchiveRow = -1;
  int selectedInboundRow = -1;
  std::string selectedFileName;
  std::string applyFileName;
  std::string sourceFilePath;
  int applyCount = 0;
  // Rows of the loaded file that went straight to their output file instead
  // of into the detail list: an unattended run shows no list.
  int unlistedRows = 0;
  // The SHA-256 of the file an unattended load read, taken in the same pass
  // so that the applied journal need not read the file again: the path read
  // and how many bytes it held, with the modification time of that same
  // open. Empty when no load took it.
  struct LoadedDigest {
    std::string path;
    std::int64_t size = -1;
    std::int64_t lastWrite = 0;
    std::string sha256;
  } loadedDigest;

  // Why the loaded file must stay where it is, when its load says so: it
  // could not be read (another process is still writing it), or a step of
  // the load that makes it safe elsewhere failed. The finishing step then
  // keeps it waiting whatever its processor did. Empty: not held; cleared
  // whenever a file is loaded.
  std::string heldBecause;

  bool IsCurrent(MaintenanceKind kind) const { return current[Index(kind)]; }
  void SetCurrent(MaintenanceKind kind, bool on) { current[Index(kind)] = on; }
};

}  // namespace vexilo
