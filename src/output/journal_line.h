// One line of the store's journal: an event of one file, a flat JSON object
// on a line of its own, its keys in order and without blanks:
//
//   {"archive":"C:\\Store\\EXEmnt\\TOOL.EXE","cause":"","digest":"<64 hex>",
//    "event":"consumed","file":"TOOL.EXE","kind":"EXE","mtime":1700000000,
//    "of":1,"records":1,"run":"20260101T000000Z-42","size":20,
//    "time":"2026-01-01T00:00:05Z"}
//
// Texts are the bytes the system holds (names come from the directory as
// they are). A text that is not UTF-8 cannot be a JSON string: it is written
// with each such byte replaced (so that every tool reads the line) and once
// more, exactly, as the hex digits of its bytes under the same key with
// "_hex" added ("file_hex"); a reader takes the exact bytes from there.
//
// Lines are read as bytes: a line is what lies between two line feeds, and
// no byte ends the reading. A line that is not a flat object with an
// "event" and a "kind" is a bad line: skipped, and counted by its reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/flat_json.h"

namespace vexilo {

// A file as the journal knows it. Kind, name, size and digest recognise it;
// the time is recorded for people, never matched (copying, restoring or
// touching a file changes it, not what the file holds).
struct FileIdentity {
  std::string kind;  // the switch text, "FDN"
  std::string file;  // the bare name, its bytes as the directory holds them
  std::int64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  std::string digest;      // SHA-256, 64 lowercase hex digits
};

struct JournalEvent {
  std::string event;  // "begin", "applied", "consumed", "left-waiting", "failed"
  int records = 0;
  int of = 0;
  std::string archive;  // the path text of the new generation
  std::string cause;    // why it waits or failed
};

// One line read back.
struct JournalLine {
  FileIdentity file;
  JournalEvent event;
  std::string time;
  std::string run;
  bool namesFile = false;  // it holds a whole identity: kind, file, size and digest
};

// Reads one journal line; false for a bad line. The "_hex" members give
// their texts' exact bytes (a "_hex" member that is not hex digits makes the
// line bad).
bool ParseEventLine(std::string_view line, JournalLine& out);

// The line (without its line feed) of `event` of `file`, written at `time`
// by the run `run`: the JSON library's own text of the object, so that any
// tool reads it as this program does.
std::string FormatEventLine(const std::string& time, const std::string& run,
                            const FileIdentity& file, const JournalEvent& event);

// Lines from bytes that come in pieces: each line feed ends a line, and
// nothing else does (no byte ends the text). Each complete line goes to the
// callback without its line feed; a last line without one is kept as
// Pending until its line feed comes.
class LineSplitter {
 public:
  template <typename Callback>
  void Feed(std::string_view piece, Callback&& line) {
    for (std::size_t feed = piece.find('\n'); feed != std::string_view::npos;
         feed = piece.find('\n')) {
      if (pending_.empty()) {
        line(piece.substr(0, feed));
      } else {
        pending_.append(piece.substr(0, feed));
        line(std::string_view(pending_));
        pending_.clear();
      }
      piece.remove_prefix(feed + 1);
    }
    pending_.append(piece);
  }
  const std::string& Pending() const { return pending_; }

 private:
  std::string pending_;
};

// The digest a line holds, found without reading the line as JSON: its
// "digest" member written as this program writes it (64 hex digits). Empty
// when the line holds no such member.
std::string_view DigestOf(std::string_view line);

// A key that two identities share exactly when kind, name, size and digest
// are the same.
std::string IdentityKey(const FileIdentity& file);

}  // namespace vexilo
