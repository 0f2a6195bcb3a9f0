// The run state: what the dialog keeps for the whole run. The file a load
// chose is not part of it: it travels as a LoadedFile value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/kinds.h"
#include "app/loaded_file.h"

namespace vexilo {

struct RunState {
  std::string computerName;
  std::string hostName;  // empty: this machine
  int hostPort = 700;
  std::uint16_t terminalAddress = 69;

  std::array<bool, kKindCount> current{};  // current kind flags
  bool unattended = false;
  bool fdnView = false;

  // The rows the operator last clicked (-1: none).
  int selectedArchiveRow = -1;
  int selectedInboundRow = -1;

  bool IsCurrent(MaintenanceKind kind) const { return current[Index(kind)]; }
  void SetCurrent(MaintenanceKind kind, bool on) { current[Index(kind)] = on; }
};

}  // namespace vexilo
