// Recipe explosion: every 256-byte record of an EXP file names, in its first
// 22 bytes, an INV-R key whose item is deleted: byte 0 of the item block
// becomes 0 and the index entry is tagged deleted. The two always go together
// for a record that is applied; a record whose lookup fails changes nothing,
// and its file stays to be applied again (the update is idempotent: items
// already deleted are simply not found the next time).
#include "invdb/recipe_explosion.h"

#include <cstring>
#include <string>

#include "app/file_steps.h"
#include "intake/binary_records.h"
#include "invdb/inv_file.h"
#include "invdb/inv_index.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"

namespace vexilo {

namespace {

constexpr const char* kCannotOpenMessage = "Can not OPEN INV-R \nInventory Database";
constexpr const char* kNoItemsMessage = " NO Items are in Mnt LIST";
constexpr const char* kOpeningFailedMessage = " OPENING Merge file failed";

constexpr std::size_t kRecordSize = kMaintenanceRecordSize;
constexpr std::size_t kKeyLength = inv::kExplosionKeyLength;

struct Tally {
  int deleted = 0;       // index entry deleted (its item block updated or not)
  int notDone = 0;       // lookup failed, or the entry could not be deleted
  int itemFailures = 0;  // entry deleted, item block not updated
};

}  // namespace

ExplosionOutcome ApplyExplosionRecord(InvDatabase& database, std::uint8_t* record) {
  IndexHandle* index = database.index();
  DataHandle* data = database.data();
  if (!index || !data || index->keyLength != kKeyLength) return ExplosionOutcome::NoDatabase;

  // The lookup steps over deleted entries only as far as the key's place in
  // key order, however many items were deleted around it before: a file
  // whose items are already gone costs no more than the tree path.
  std::uint16_t pointer = 0;
  std::uint8_t tag = 0;
  const std::uint16_t found = FindLiveKey(index, record, &pointer, &tag);
  if (InvErrorCode != kInvOk) return ExplosionOutcome::LookupFailed;
  if (found != 1) return ExplosionOutcome::NotInIndex;
  return DeleteReportedItem(database, pointer, record);
}

ExplosionOutcome DeleteReportedItem(InvDatabase& database, std::uint16_t pointer,
                                    std::uint8_t* buffer) {
  bool itemUpdated = false;
  if (ReadDataBlock(database.data(), pointer, buffer)) {
    buffer[0] = inv::kItemDeletedByte;
    itemUpdated = WriteDataBlock(database.data(), pointer, buffer) == 1;
  }
  // The entry the lookup reported, wherever it lies.
  if (!DeleteCurrentEntry(database.index())) return ExplosionOutcome::EntryNotDeleted;
  return itemUpdated ? ExplosionOutcome::Deleted : ExplosionOutcome::ItemNotUpdated;
}

Outcome ApplyRecipeExplosion(Run& run, const LoadedFile& file) {
  WaitCursor wait(run.view);

  // Both opens are made before either result is looked at; whichever file
  // opened is closed on every way out.
  InvDatabase database;
  const DataHandle* data = database.data();
  const IndexHandle* index = database.index();
  // The records carry 22-byte keys; an index of another key length cannot be
  // searched with them.
  const bool indexUsable = index && index->keyLength == kKeyLength;
  // Each message says which file and why, so that store IT can fix it (a
  // database made by another account, a missing file) from the journal.
  std::string causes;
  const auto cannotOpen = [&](const std::string& cause) {
    run.Message(std::string(kCannotOpenMessage) + "\n" + cause);
    causes += (causes.empty() ? ": " : "; ") + cause;
  };
  // An open that failed after the file itself opened could not read or
  // write its first blocks (or had no memory).
  if (!data) {
    cannotOpen(database.dataFailure().empty() ? "INV-R: its header could not be read or written"
                                              : database.dataFailure());
  }
  if (!index) {
    cannotOpen(database.indexFailure().empty()
                   ? "INV-R.XXX: its header, root or block 3 could not be read or written"
                   : database.indexFailure());
  } else if (!indexUsable) {
    cannotOpen("INV-R.XXX: its keys are " + std::to_string(index->keyLength) + " bytes long, not " +
               std::to_string(kKeyLength));
  }
  if (!data || !indexUsable) {
    run.view.EndDialog(kIdOk);
    return Outcome::KeepWaiting("INV-R cannot be opened" + causes);
  }

  // A file of no list has no path to read.
  const std::string path = file.marker == SourceMarker::None ? std::string() : file.path;

  if (path.empty() || !platform::FileExists(path)) {
    run.Message(kNoItemsMessage);
    return Outcome::KeepWaiting(kNotFound);
  }
  std::string content;
  const platform::ReadStatus status = platform::ReadWholeFile(path, content);
  if (status != platform::ReadStatus::Ok) {
    run.Message(status == platform::ReadStatus::Missing ? kNoItemsMessage : kOpeningFailedMessage);
    return Outcome::KeepWaiting(status == platform::ReadStatus::Busy ? StillBeingWrittenCause(path)
                                                                     : kCouldNotBeRead);
  }

  const std::size_t records = content.size() / kRecordSize;
  run.view.ShowProgress(true);
  run.view.SetProgressRange(0, static_cast<std::uint16_t>(records));
  Tally tally;
  std::uint8_t record[kRecordSize];
  for (std::size_t i = 0; i < records; ++i) {
    std::memcpy(record, content.data() + i * kRecordSize, kRecordSize);
    switch (ApplyExplosionRecord(database, record)) {
      case ExplosionOutcome::LookupFailed:
      case ExplosionOutcome::EntryNotDeleted:
        ++tally.notDone;
        break;
      case ExplosionOutcome::ItemNotUpdated:
        ++tally.itemFailures;
        ++tally.deleted;
        break;
      case ExplosionOutcome::Deleted:
        ++tally.deleted;
        break;
      case ExplosionOutcome::NotInIndex:
      case ExplosionOutcome::NoDatabase:
        break;
    }
    run.view.SetProgressPos(static_cast<int>(i));
  }

  const auto [closed, closeError] = database.Close();
  run.view.ShowProgress(false);
  const std::string& name = file.name;
  const std::string all = std::to_string(records);
  if (tally.notDone > 0) {
    run.Message("INV-R index error: " + std::to_string(tally.notDone) + " of " + all +
                " records of " + name + " could not be looked up or deleted.\n" + name +
                " is kept to be applied again once the index is repaired.");
  }
  if (tally.itemFailures > 0) {
    run.Message("INV-R data error: " + std::to_string(tally.itemFailures) + " of " + all +
                " item blocks named by " + name +
                " could not be updated; their index entries were deleted.");
  }
  if (!closed) {
    run.Message("INV-R could not be closed cleanly (error " + std::to_string(closeError) + ").\n" +
                name + " is kept to be applied again.");
  }
  if (tally.notDone > 0) return Outcome::KeepWaiting("INV-R index error");
  if (!closed) return Outcome::KeepWaiting("INV-R could not be closed cleanly");
  // Items deleted, of the records the file holds (a key not in the index
  // is nothing to delete).
  return Outcome::Applied(tally.deleted, static_cast<int>(records));
}

}  // namespace vexilo
