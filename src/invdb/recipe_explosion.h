// Recipe explosion: items named by an EXP file leave the inventory database.
#pragma once

#include <cstdint>

#include "app/loaded_file.h"
#include "app/outcome.h"
#include "app/run.h"
#include "invdb/inv_database.h"

namespace vexilo {

// Opens INV-R in the current directory, deletes every item the loaded file
// (from EXPmnt or Inbound) names and closes the
// database. A file with records that could not be looked up or deleted (a
// damaged index) keeps waiting: it stays for a run after the index is
// repaired.
Outcome ApplyRecipeExplosion(Run& run, const LoadedFile& file);

// What became of one EXP record.
enum class ExplosionOutcome {
  Deleted,          // item block byte 0 cleared, index entry deleted
  NotInIndex,       // no live entry with that key: nothing to do
  ItemNotUpdated,   // index entry deleted, the item block could not be read or written
  LookupFailed,     // the index could not be searched (InvErrorCode tells why): nothing changed
  EntryNotDeleted,  // item block cleared but the index entry could not be changed
  NoDatabase,       // a database file is not open (or the index key length is not 22)
};

// `record` is the 256-byte buffer of one EXP record; it is overwritten (it is
// reused to read the item's block).
ExplosionOutcome ApplyExplosionRecord(InvDatabase& database, std::uint8_t* record);

// The second half of a record: the item whose live index entry the last
// lookup reported, with its block at `pointer`, gets byte 0 of that block
// cleared (read into `buffer`, 256 bytes) and then the entry deleted. Both
// database files must be open.
ExplosionOutcome DeleteReportedItem(InvDatabase& database, std::uint16_t pointer,
                                    std::uint8_t* buffer);

}  // namespace vexilo
