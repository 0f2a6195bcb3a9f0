// The archive and Inbound file lists of the current kind.
#pragma once

#include <string>

#include "app/kinds.h"
#include "app/run.h"

namespace vexilo {

// The kind whose pattern and directory the listings use: FDN, replaced by
// each later current kind in kind order (PLM last).
MaintenanceKind ChosenKind(const RunState& state);

void SetupFileListColumns(Run& run, CSortListCtrl& list);
void ListArchiveFiles(Run& run);
void ListInboundFiles(Run& run);
void PutFileListCell(Run& run, CSortListCtrl& list, int row, int column, const std::string& text);

}  // namespace vexilo
