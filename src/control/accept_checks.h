// What the window's operator is told when Accept or a click cannot act, and
// what to do next. The wording is the controller's; the window shows it in
// its status line.
#pragma once

#include <string>
#include <string_view>

#include "app/kinds.h"

namespace vexilo {

inline constexpr const char* kNoFileLoaded =
    "Accept: no file loaded; click a file in one of the file lists first";

// No kind is current: a kind button must be pressed first.
std::string NoKindChosen();
// After Accept of a kind other than the start view's: its button makes it
// current again.
std::string PressAgain(MaintenanceKind kind);

// The maintenance name's generation: ".011" of "FDN_Maintenance.011" (the
// whole name when it has no dot).
std::string_view GenerationOf(std::string_view name);
// Whether two names are generations of one file: the same text before their
// last dots, without regard to case. "A.EXE" and "B.EXE" are not.
bool SameFamily(std::string_view a, std::string_view b);

}  // namespace vexilo
