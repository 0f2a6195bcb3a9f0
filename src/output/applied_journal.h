// The store's record of what was applied: one line a file event, appended
// and synced, at storeRoot\vexilo-journal.jsonl (journal_line.h says what a
// line holds). A file is recognised by its kind, name, size and SHA-256
// digest, so that a run that died between applying a file and consuming it
// is finished by the next run without applying the file twice.
//
// A run's reading costs what the files it takes cost, not what the journal
// holds: the journal is read once (and then only what was appended since),
// the place of each line is filed under its digest without the line being
// read as JSON, and only the lines of a digest looked up are read as JSON,
// once; what they say is kept by file. The journal itself stays small:
// compacted past a size (journal_compaction.h) into the events of
// unfinished files and a recent window, the rest moved to an older
// generation beside it.
//
// It fails closed: a journal that cannot be read (not a regular file, no
// permission, a read error) says nothing of any file, and Lookup says so
// instead of "never seen", so that nothing is applied on a guess.
//
// Events: "begin", "handed-off" (given to a program whose work cannot be
// taken back; its cause says what that program may have done), "applied",
// "failed", "left-waiting", "consumed".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/journal_compaction.h"
#include "output/journal_line.h"
#include "platform/growing_file.h"

namespace vexilo {

class AppliedJournal {
 public:
  AppliedJournal() = default;
  AppliedJournal(std::string pathText, std::string runId);

  const std::string& PathText() const { return file_.PathText(); }

  // Appends one event of `file` and syncs it (a "begin" is synced by the
  // event that follows it; see Append); the system's error text when it
  // could not be written.
  bool Append(const FileIdentity& file, const JournalEvent& event, std::string& error) const;

  // What the journal says of a file: each of its events, in journal order,
  // moves it from one state to the next (After); a file it never names is
  // None.
  enum class Past {
    None,                // never begun, or its last event finished it
    Begun,               // begun and not applied: a run died while applying it
    AppliedNotConsumed,  // applied (or failed) and not consumed: a run died before consuming it
    HandedOff,           // handed to a program and no outcome since: it may be applied already
    Unreadable,          // the journal cannot be read: nothing is known (ReadError says why)
  };
  static Past After(Past before, std::string_view event);

  // The state of the file with this identity, and for AppliedNotConsumed
  // the counts of its "applied" (or "failed") event. Reads only what was
  // appended since the last lookup; a journal replaced or cut short since is
  // read again from its start. A last line without its line feed (being
  // written, or torn by a crash) counts only when it is a whole line.
  Past Lookup(const FileIdentity& file, JournalEvent& applied) const;
  // Why the journal could not be read, after Lookup said Unreadable.
  const std::string& ReadError() const { return readError_; }
  // Bad lines met so far among the lines read as JSON (a lookup reads only
  // the lines of its file; a compaction reads them all).
  std::int64_t BadLinesSeen() const { return index_.badLines; }

  // Compacts the journal when it has grown past `limits.startAtBytes`
  // (journal_compaction.h). Only while the store's lock is held: no other
  // run may append meanwhile. One that failed is not tried again by the
  // same run: each try reads the whole journal, and what made it fail (a
  // full disk, something in the older generation's place) stays.
  CompactionResult CompactWhenLarge(const CompactionLimits& limits) const;

  // One event's line (without its line feed), written at `time`.
  std::string EventLine(const std::string& time, const FileIdentity& file,
                        const JournalEvent& event) const;

 private:
  // What the lines read of one file say.
  struct FileState {
    Past past = Past::None;
    JournalEvent applied;
  };
  // The journal as read so far. Of a line not read as JSON yet only where
  // it lies is kept, under the digest it holds (as the number its first 16
  // hex digits make: the lines of another digest that shares them are read
  // along, and kept apart by their identity); a lookup reads its lines
  // again from the journal, once.
  struct Index {
    bool read = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t end = 0;        // where reading stopped: after the last line feed read
    std::string bytesBeforeEnd;  // the last bytes before `end`, to know the file is the one read
    std::string lastLine;        // a last line without its line feed (yet): read again each time
    struct Unread {
      std::int64_t offset = 0;
      std::uint32_t length = 0;  // without the line feed
      std::uint32_t next = 0;    // the next line of the same digest, or kNoLine
    };
    struct Chain {
      std::uint32_t first = 0;
      std::uint32_t last = 0;
    };
    std::vector<Unread> lines;
    std::unordered_map<std::uint64_t, Chain> unread;
    std::unordered_map<std::string, FileState> files;
    std::int64_t badLines = 0;
  };
  enum class Reading { Done, Failed, Changed };
  // False when the journal could not be read (a missing one is empty).
  bool Refresh() const;
  // Reads and files every complete line from `from` on.
  Reading ReadNew(std::int64_t from) const;
  void File(std::string_view line, std::int64_t offset) const;
  // Reads the unread lines of the digest `key` and folds them by file.
  Reading ReadUnread(std::uint64_t key) const;
  void Fold(FileState& state, const JournalLine& line) const;

  std::string runId_;
  mutable platform::GrowingFile file_;  // kept open for the run's many lookups and appends
  mutable Index index_;
  mutable std::string readError_;
  mutable bool compactionFailed_ = false;
};

}  // namespace vexilo
