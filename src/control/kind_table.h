// What each maintenance kind does with a file, in one table: how a clicked
// file is loaded, which processor applies it on Accept, how the applied file
// is kept, and whether the kind needs the host link. The controller has no
// other knowledge of the kinds; it walks this table.
#pragma once

#include <array>

#include "app/kinds.h"
#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"
#include "output/archive.h"

namespace vexilo {

struct KindBehaviour {
  MaintenanceKind kind = MaintenanceKind::FDN;

  // Load on click. `load` null: a one-row summary (file name, date).
  // Otherwise `columns` (when set) puts up the detail columns and `load`
  // reads the file and tells the loaded file what it found. Its records are
  // then `loadedCount` when that is above 0, else what the reader counted.
  void (*columns)(Run&) = nullptr;
  void (*load)(Run&, LoadedFile&) = nullptr;
  int loadedCount = 0;
  bool loadWrites = false;  // the load changes files: it needs the store's lock

  // Apply on Accept. `needsLoadedFile`: only when a file is loaded (the
  // marker names a list and the records are above 0); the file's name is
  // then the summary row's file name.
  Outcome (*apply)(Run&, LoadedFile&) = nullptr;
  bool needsLoadedFile = false;
  bool needsLink = false;
  // The processor goes record by record and stops between two when the
  // operator asks (the file then stays waiting and is sent again whole).
  bool stopsBetweenRecords = false;

  // Afterwards.
  ArchivePolicy archive{};
  bool consumeWhenNothingToApply = false;  // else the file stays waiting
  // A file that stays waiting also stays loaded, so that Accept can try it
  // again; otherwise the detail list is emptied and the file list refilled.
  bool keepsFileLoaded = false;

  // The window opens on this kind's files, and it stays current after Accept.
  bool startView = false;
};

// In kind order: entry i is the kind of index i (checked when compiling).
const std::array<KindBehaviour, kKindCount>& KindTable();
const KindBehaviour& Behaviour(MaintenanceKind kind);

}  // namespace vexilo
