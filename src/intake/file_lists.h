// The archive and Inbound file lists of the current kind.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/kinds.h"
#include "app/run.h"
#include "platform/find_files.h"

namespace vexilo {

// The kind whose pattern and directory the listings use: FDN, replaced by
// each later current kind in kind order (PLM last).
MaintenanceKind ChosenKind(const RunState& state);

// The order of a kind's files, oldest first: names compare without regard to
// case, except that where the parts after their last dots are both all
// digits those compare first, by value ("FDN_Maintenance.9" before
// "FDN_Maintenance.10"). Negative, 0 or positive as `a` comes before, with or
// after `b`. The file lists show the newest first, so the last row is the
// oldest, the one an unattended run applies first.
int CompareMaintenanceNames(std::string_view a, std::string_view b);

void SetupFileListColumns(Run& run, CSortListCtrl& list);
// Fills the archive list with the current kind's archived files, newest
// first. Returns the rows it put up: a listing at start or on a kind button
// counts them as ready to apply (the controller adds them to the loaded
// file's records), a listing after an Accept does not.
int ListArchiveFiles(Run& run);
void ListInboundFiles(Run& run);
// The entries of Inbound that match the kind's pattern but that no listing
// will ever show, and why: names too short to be maintenance files or that
// could not be Windows names, directories, links. Nothing takes them and
// nothing deletes them: the operator is told, by the run and by --status.
std::vector<platform::PassedOver> UntakenInboundEntries(const StorePaths& paths,
                                                        MaintenanceKind kind,
                                                        std::string* error = nullptr);

void PutFileListCell(Run& run, CSortListCtrl& list, int row, int column, const std::string& text);

}  // namespace vexilo
