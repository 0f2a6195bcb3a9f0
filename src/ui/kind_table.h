// What each maintenance kind does with a file, in one table: how a clicked
// file is loaded, which processor applies it on Accept, how the applied file
// is kept, and whether the kind needs the host link. The controller has no
// other knowledge of the kinds; it walks this table.
#pragma once

#include <array>

#include "app/kinds.h"
#include "app/outcome.h"
#include "app/run.h"
#include "output/archive.h"

namespace vexilo {

struct KindBehaviour {
  MaintenanceKind kind;

  // Load on click. `load` null: a one-row summary (file name, date) with an
  // apply count of 1. Otherwise `columns` (may be null) puts up the detail
  // columns and `load` reads the file; the apply count is then `loadedCount`
  // when it is above 0, else what the reader counted.
  void (*columns)(Run&);
  void (*load)(Run&);
  int loadedCount;

  // Apply on Accept. `needsLoadedFile`: only when a file is loaded (the marker
  // names a list and the apply count is above 0); the apply file name is then
  // the summary row's file name.
  Outcome (*apply)(Run&);
  bool needsLoadedFile;
  bool needsLink;

  // Afterwards.
  ArchivePolicy archive;
  bool consumeWhenNothingToApply;  // else the file stays waiting
  // A file that stays waiting also stays loaded, so that Accept can try it
  // again; otherwise the detail list is emptied and the file list refilled.
  bool keepsFileLoaded;

  // The FDN kind is the window's start view and stays current after Accept.
  bool startView;
};

const std::array<KindBehaviour, kKindCount>& KindTable();
const KindBehaviour& Behaviour(MaintenanceKind kind);

}  // namespace vexilo
