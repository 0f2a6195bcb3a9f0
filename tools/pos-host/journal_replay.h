// Replay of a record journal, read front to back in fixed-size chunks, with
// the recovery rules told in record_journal.h. Memory: one chunk and the
// records kept, whatever the size of the file.
#pragma once

#include <cstdint>
#include <vector>

#include "record_journal.h"

namespace vexilo {

enum class JournalKind { Journal, Empty, NotAJournal };

struct ReplayResult {
  JournalKind kind = JournalKind::Empty;
  std::uint64_t keptEnd =
      0;  // where the bytes worth keeping end: a torn tail's start, else the file's end
  std::vector<JournalDamage> damage;
};

// Replays the file open on `fd` from its first byte into `records`, later
// entries replacing earlier ones of the same key. False, with errno set,
// when the file cannot be read.
bool ReplayJournal(int fd, RecordIndex& records, ReplayResult& result);

}  // namespace vexilo
