// The seven maintenance kinds, always taken in this order: the order of the
// command-line switches, of the unattended steps, of the kind precedence of
// the listings and of the blocks of Accept.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace vexilo {

struct StorePaths;

enum class MaintenanceKind : int { FDN = 0, PRS, EXE, GIV, FDS, EXP, PLM };

inline constexpr int kKindCount = 7;

// Dialog control ids of the kind buttons, one per kind.
inline constexpr int kFdnButtonId = 1008;  // "PLU Mnt"
inline constexpr int kPrsButtonId = 1009;  // "Preset Records Mnt"
inline constexpr int kExeButtonId = 1010;  // "Executables"
inline constexpr int kGivButtonId = 1011;  // "GIV Mnt"
inline constexpr int kFdsButtonId = 1012;  // "FDS Mnt"
inline constexpr int kExpButtonId = 1013;  // "Recipe Explosion"
inline constexpr int kPlmButtonId = 1014;  // "Plum Mnt"

struct KindInfo {
  MaintenanceKind kind;
  const char* name;                     // "FDN"
  const char* kindSwitch;               // " FDN": a blank and the three capitals
  const char* pattern;                  // "FDN_Maintenance.*"
  std::string StorePaths::*archiveDir;  // &StorePaths::pluDir
  int buttonId;                         // kFdnButtonId
  const char* buttonCaption;            // "PLU Mnt"
};

// The kind table, in kind order.
const std::array<KindInfo, kKindCount>& Kinds();
const KindInfo& Info(MaintenanceKind kind);

constexpr int Index(MaintenanceKind kind) { return static_cast<int>(kind); }

// True when entry i of `table` is the kind of index i: the tables indexed by
// kind check it when they are compiled.
template <typename Table>
constexpr bool InKindOrder(const Table& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (Index(table[i].kind) != static_cast<int>(i)) return false;
  }
  return table.size() == static_cast<std::size_t>(kKindCount);
}

}  // namespace vexilo
