// The record file of a POS host (tools/pos-host): an append-only journal of
// the record writes it acknowledged. A write costs one append and one sync,
// and is acknowledged only once both succeeded; opening the file replays it
// in fixed-size chunks. It is compacted to one entry per record (its live
// size: the magic and one entry per record) when a write leaves it larger
// than twice its live size, and on a clean stop.
//
// File layout (integers little-endian):
//
//   offset  width  field
//        0      8  magic "VXPOSJ01"
//        8      -  entries, back to back
//
// Entry:
//
//   offset  width  field
//        0      4  length n of the record bytes (22 to 1024)
//        4      4  CRC-32 (IEEE) of the record bytes
//        8      n  record bytes: a 256-byte host record and its 2-byte
//                  trailer; the first 22 bytes are the key
//
// Later entries for a key replace earlier ones.
//
// Replay. An entry is valid when its length is in range, its record bytes
// are all in the file and their CRC matches. Replay follows the entries from
// offset 8. At a position that does not hold a valid entry:
//
//   1. A plausible length with a bad CRC, where the entry's end is the start
//      of a valid entry: the record bytes themselves are damaged. The entry is
//      reported and skipped by its length.
//   2. Anything else (a length out of range, an entry reaching past the end
//      of the file, a bad CRC not followed by a valid entry, which means the
//      length itself may be damaged): the bytes are searched one offset at a
//      time for the next position that holds a valid entry. What lies before
//      it is reported and skipped; replay goes on from there.
//   3. When no valid entry follows up to the end of the file, the bytes from
//      the bad position to the end are a torn tail (an append interrupted by
//      a crash, or a last entry whose data never reached the disk). They are
//      reported and dropped; opening the journal for writing cuts them off,
//      so the next append follows the last good entry.
//
// A skipped entry loses only itself: when it rewrote a record, the record
// comes back as an earlier entry left it (or not at all). Damage in the
// middle is never cut off: it stays in the file (and is reported at every
// start) until the next compaction rewrites the journal from the records
// that were read. Every report carries the byte offset where the unreadable
// bytes start. A file shorter than the magic that holds
// the start of it (a crash while the journal was made) is an empty journal;
// any other file without the magic is not a record journal and is refused
// untouched.
//
// Durability. An acknowledged write has reached the disk: the append is
// followed by fdatasync. When the append or the sync fails the entry is cut
// off again and the write fails; after a failed sync the state of the file's
// cached pages is in doubt, so the next write first rewrites the journal from
// memory (a compaction) and fails when that fails.
//
// Compaction writes every record to "<file>.compact", syncs it, renames it
// over the journal and syncs the directory: a crash leaves the old journal
// or the new one, never a mix. Until the directory sync succeeded no write is
// acknowledged (it is tried again before each), since a crash could otherwise
// bring back the old journal without the writes made to the new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/unique_fd.h"
#include "record_index.h"

namespace vexilo {

inline constexpr std::string_view kJournalMagic = "VXPOSJ01";
inline constexpr std::size_t kEntryLengthOffset = 0;
inline constexpr std::size_t kEntryCrcOffset = 4;
inline constexpr std::size_t kEntryHeaderSize = 8;
inline constexpr std::size_t kJournalMinRecord = kRecordKeySize;
inline constexpr std::size_t kJournalMaxRecord = 1024;

std::uint32_t Crc32(std::string_view bytes);

// Bytes of the journal that replay could not read.
struct JournalDamage {
  std::uint64_t offset = 0;  // where the unreadable bytes start
  std::uint64_t bytes = 0;   // how many were skipped or dropped
  bool tail = false;         // a torn tail (dropped, and cut off on open)
  std::string cause;         // what was wrong at `offset`
};

// One line for an operator: where, how much and what was done with it.
std::string DescribeDamage(const JournalDamage& damage);

class RecordJournal {
 public:
  RecordJournal() = default;
  ~RecordJournal();
  RecordJournal(const RecordJournal&) = delete;
  RecordJournal& operator=(const RecordJournal&) = delete;

  // Opens (creating when missing) and replays the journal, cutting off a torn
  // tail. False, with the reason in `error`, for a file that is not a record
  // journal or cannot be read or written.
  bool Open(const std::string& path, std::string& error);
  // Replays a journal without changing it (for a dump), in key order.
  static bool Load(const std::string& path, std::map<std::string, std::string>& records,
                   std::vector<JournalDamage>& damage, std::string& error);
  // The same, with only the size of a torn tail.
  static bool Load(const std::string& path, std::map<std::string, std::string>& records,
                   std::size_t& droppedBytes, std::string& error);

  // The record stored under a 22-byte key, or null (until the next Put).
  const std::string* Find(std::string_view key) const;
  // Appends the record and syncs it to disk; only then is it stored. False
  // (and nothing stored) when the append or the sync fails.
  bool Put(std::string_view record, std::string& error);
  // Whether the journal has grown past twice the size a compaction would
  // give it (and no failed compaction is waiting for more growth).
  bool ShouldCompact() const;
  // Rewrites the file as one entry per record (a new file renamed over the
  // old one, so a crash leaves one or the other). On failure the journal is
  // kept as it was and goes on taking writes.
  bool Compact(std::string& error);
  void Close();

  std::size_t RecordCount() const { return records_.size(); }
  // What the replay at Open found unreadable, in file order.
  const std::vector<JournalDamage>& Damage() const { return damage_; }

 private:
  void Keep(std::string_view record);

  std::string path_;
  platform::UniqueFd fd_;  // the journal file while it is open
  off_t end_ = 0;          // where the next entry goes
  RecordIndex records_;
  std::uint64_t liveBytes_ = 0;       // magic and one entry per record
  std::uint64_t compactRetryAt_ = 0;  // after a failed compaction: try again past this size
  bool inDoubt_ = false;              // a sync failed: rewrite before the next append
  bool directoryPending_ = false;     // the journal's directory entry is not yet synced
  std::vector<JournalDamage> damage_;
};

}  // namespace vexilo
