// The store's record of what was applied: one JSON object a line, appended
// and synced, at storeRoot\vexilo-journal.jsonl. A file is recognised by its
// kind, name, size, modification time and SHA-256 digest, so that a run that
// died between applying a file and consuming it is finished by the next run
// without applying the file twice. A torn last line is ignored.
//
// Fields of an event: "time" (ISO-8601 UTC), "run", "kind" (the switch text,
// "FDN"), "file" (the bare name), "size", "mtime" (seconds since the epoch),
// "digest", "event" ("begin", "handed-off", "applied", "consumed",
// "left-waiting", "failed"), "records" and "of" (applied and total counts),
// "archive" (the path text of the new generation), "cause" (why it waits or
// failed; for "handed-off", what the program it went to may have done).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/growing_file.h"

namespace vexilo {

struct FileIdentity {
  std::string kind;
  std::string file;
  std::int64_t size = 0;
  std::int64_t mtime = 0;
  std::string digest;
};

struct JournalEvent {
  std::string event;
  int records = 0;
  int of = 0;
  std::string archive;
  std::string cause;
};

class AppliedJournal {
 public:
  AppliedJournal() = default;
  AppliedJournal(std::string pathText, std::string runId);

  const std::string& PathText() const { return file_.PathText(); }

  // Appends one event of `file` and syncs it (a "begin" is synced by the
  // event that follows it; see Append); the system's error text when it
  // could not be written.
  bool Append(const FileIdentity& file, const JournalEvent& event, std::string& error) const;

  // What the journal says of the file with this identity, by its last event.
  // Reads only what was appended since the last lookup (the journal grows
  // with every file the store ever took); a journal replaced or cut short
  // since is read again from its start.
  enum class Past {
    None,                // never begun, or its last event finished it
    Begun,               // begun and not applied: a run died while applying it
    AppliedNotConsumed,  // applied (or failed) and not consumed: a run died before consuming it
    HandedOff,           // handed to a program and no outcome since: it may be applied already
  };
  Past Lookup(const FileIdentity& file, JournalEvent& applied) const;

  // One event's line (without its line feed), written at `time`.
  std::string EventLine(const std::string& time, const FileIdentity& file,
                        const JournalEvent& event) const;

 private:
  // Where a line read is kept.
  struct LineRef {
    std::uint32_t block = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  // The journal as read so far.
  struct Index {
    bool read = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t end = 0;        // where reading stopped: after the last line feed read
    std::string bytesBeforeEnd;  // the last bytes before `end`, to know the file is the one read
    bool ended = false;          // a Ctrl-Z ends the text: nothing after it is read
    std::string lastLine;        // a last line without its line feed (yet): read again each time
    // Every line read that holds a digest (64 hex digits in a row), kept in
    // `blocks`, and where it is under each digest it holds.
    std::vector<std::string> blocks;
    std::unordered_map<std::string, std::vector<LineRef>> linesByDigest;

    LineRef Keep(std::string_view line);
    std::string_view Line(const LineRef& ref) const;
  };
  // False when the journal could not be read (or there is none).
  bool Refresh() const;
  void Take(std::string_view bytes) const;

  std::string runId_;
  mutable platform::GrowingFile file_;  // kept open for the run's many lookups and appends
  mutable Index index_;
};

}  // namespace vexilo
