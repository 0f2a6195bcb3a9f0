// The store's record of what was applied: one JSON object a line, appended
// and synced, at storeRoot\vexilo-journal.jsonl. A file is recognised by its
// kind, name, size, modification time and SHA-256 digest, so that a run that
// died between applying a file and consuming it is finished by the next run
// without applying the file twice. A torn last line is ignored.
//
// Fields of an event: "time" (ISO-8601 UTC), "run", "kind" (the switch text,
// "FDN"), "file" (the bare name), "size", "mtime" (seconds since the epoch),
// "digest", "event" ("begin", "applied", "consumed", "left-waiting",
// "failed"), "records" and "of" (applied and total counts), "archive" (the
// path text of the new generation), "cause" (why it waits or failed).
#pragma once

#include <cstdint>
#include <string>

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

  const std::string& PathText() const { return pathText_; }

  // Appends one event of `file` and syncs it; the system's error text when
  // it could not be written.
  bool Append(const FileIdentity& file, const JournalEvent& event, std::string& error) const;

  // What the journal says of the file with this identity, by its last event.
  enum class Past {
    None,                // never begun, or its last event finished it
    Begun,               // begun and not applied: a run died while applying it
    AppliedNotConsumed,  // applied (or failed) and not consumed: a run died before consuming it
  };
  Past Lookup(const FileIdentity& file, JournalEvent& applied) const;

 private:
  std::string pathText_;
  std::string runId_;
};

}  // namespace vexilo
