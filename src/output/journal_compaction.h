// Compaction of the store's journal: a journal that has grown past a size is
// rewritten with what a run still needs and what an administrator looks at
// first, and the rest of its history is moved to one older generation beside
// it, vexilo-journal.1.jsonl.
//
// Kept, of each file the journal names, the events of its current episode:
// the lines since it last was finished (AppliedJournal::After says None), so
// that every lookup says after the compaction what it said before it. A file
// finished is kept with its last episode (begin, applied, consumed) when it
// is one of the last `finishedFilesKept` files finished, or the last file of
// its kind (what `--status` shows). Everything else, and every bad line, is
// moved: appended to the older generation, whose newest
// `olderGenerationBytes` (whole lines) are kept.
//
// Each file is replaced whole (a temporary file synced, renamed over it, its
// directory synced), the older generation first: a run killed at any point
// leaves the journal as it was, or the older generation holding the moved
// lines once more than needed (a later compaction sees that and does not add
// them twice), or both files done. No event of a file that is not finished
// is ever out of the journal. Only a run holding the store's lock compacts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexilo {

struct CompactionLimits {
  // Compacted once it is this long. A run reads the whole journal (half a
  // megabyte costs it about a third of a millisecond, a tenth of a run that
  // takes one file), so it is kept to a size a run hardly notices.
  std::int64_t startAtBytes = std::int64_t{512} << 10;
  // The window of finished files kept: the last hundred, two days of a busy
  // store (what the last runs did, at a glance; all before that is at the
  // end of the older generation, in order). Some 80 KB, so a compacted
  // journal takes a few hundred files to grow back to the size above.
  std::size_t finishedFilesKept = 100;
  // The older generation keeps its newest lines up to this length: two
  // years or more of a busy store. Each compaction writes it anew, so it is
  // kept to what that costs a run once every few hundred files.
  std::int64_t olderGenerationBytes = std::int64_t{32} << 20;
};

// The limits a run compacts by: the defaults above. Only the tests' build of
// the importer sets others (smaller), so that a compaction happens on a
// journal a test can write quickly.
const CompactionLimits& JournalCompactionLimits();
void SetJournalCompactionLimits(const CompactionLimits& limits);

struct CompactionResult {
  bool compacted = false;  // the journal was rewritten
  bool failed = false;     // it could not be: left as it was, `error` says why
  std::string error;
  std::int64_t linesKept = 0;
  std::int64_t linesMoved = 0;
  std::int64_t badLines = 0;  // moved too, never lost
};

// The older generation of the journal at `journalPathText`:
// "...\vexilo-journal.jsonl" -> "...\vexilo-journal.1.jsonl".
std::string OlderGenerationPath(const std::string& journalPathText);

// Compacts the journal at `journalPathText` by `limits` (whatever its
// length); nothing is rewritten when nothing would move.
CompactionResult CompactJournal(const std::string& journalPathText, const CompactionLimits& limits);

}  // namespace vexilo
