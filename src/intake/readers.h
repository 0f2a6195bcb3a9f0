// The detail column sets and the readers of the comma-separated kinds.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "app/kinds.h"
#include "app/loaded_file.h"
#include "app/run.h"

namespace vexilo {

void SetupPluColumns(Run& run);
void SetupGivColumns(Run& run);
void SetupInventoryColumns(Run& run);
void SetupFileSummaryColumns(Run& run);

// Each reads `file.path` into the detail list and tells `file` what it found:
// the records (the rows read), why the file must wait when it could not be
// read, and, in an unattended run, the digest of the bytes read. Returns the
// rows read, or -1 when the file could not be read (the records count is
// then left as it was).
int ReadPluFile(Run& run, LoadedFile& file);
int ReadGivFile(Run& run, LoadedFile& file);
int ReadFdsFile(Run& run, LoadedFile& file);
// ReadGivFile without the rows: the file is read through and its data lines
// counted, with the same records count and reasons for leaving it waiting,
// but nothing is put up. For a run whose rows nobody sees and whose merge
// reads the file itself.
int CountGivFile(Run& run, LoadedFile& file);

// The lines ReadGivFile reads, for a run nobody watches: each data row's
// first `wantedCells` cells, as the detail list would hold them, go to `row`
// as soon as their line is read, and no list is filled (a large file is
// never held). The result and the run state are those ReadGivFile leaves,
// with the detail list empty; after -1 the rows already handed over are void.
int StreamGivFile(Run& run, LoadedFile& file, int wantedCells,
                  const std::function<void(std::span<const std::string_view>)>& row);
// The data rows the reader of `kind` (FDN, GIV and PLM, FDS) reads from
// `file.path`, each handed to `row` as its line is read (its first
// `wantedCells` cells, as the detail list would hold them), for those who
// only look: the detail list and `file` are left as they are. The result is
// the reader's (rows read, 1 for an FDS file whose only long line is its
// header, -1 when the file could not be read, `heldBecause` then saying why).
int StreamDataRows(Run& run, MaintenanceKind kind, const LoadedFile& file, int wantedCells,
                   const std::function<void(std::span<const std::string_view>)>& row,
                   std::string* heldBecause = nullptr);

}  // namespace vexilo
