// The record file of a POS host (tools/pos-host): an append-only journal of
// the record writes it acknowledged. A write costs one append and one sync;
// opening the file replays it (a torn last entry, from a crash in the middle
// of an append, is dropped and cut off); a clean stop compacts it to one
// entry per record.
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
//        0      4  length n of the record bytes (1 to 1024)
//        4      4  CRC-32 (IEEE) of the record bytes
//        8      n  record bytes: a 256-byte host record and its 2-byte
//                  trailer; the first 22 bytes are the key
//
// Later entries for a key replace earlier ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "platform/unique_fd.h"

namespace vexilo {

inline constexpr std::size_t kJournalMaxRecord = 1024;

std::uint32_t Crc32(std::string_view bytes);

class RecordJournal {
 public:
  RecordJournal() = default;
  ~RecordJournal();
  RecordJournal(const RecordJournal&) = delete;
  RecordJournal& operator=(const RecordJournal&) = delete;

  // Opens (creating when missing) and replays the journal, cutting off a torn
  // last entry. False, with the reason in `error`, for a file that is not a
  // record journal or cannot be read or written.
  bool Open(const std::string& path, std::string& error);
  // Replays a journal without changing it (for a dump).
  static bool Load(const std::string& path, std::map<std::string, std::string>& records,
                   std::size_t& droppedBytes, std::string& error);

  // The record stored under a 22-byte key, or null.
  const std::string* Find(std::string_view key) const;
  // Appends the record and syncs it to disk; only then is it stored. False
  // (and nothing stored) when the append or the sync fails.
  bool Put(std::string_view record, std::string& error);
  // Rewrites the file as one entry per record (a new file renamed over the
  // old one, so a crash leaves one or the other).
  bool Compact(std::string& error);
  void Close();

  const std::map<std::string, std::string>& Records() const { return records_; }
  // Bytes of a torn tail dropped when the journal was opened.
  std::size_t DroppedBytes() const { return droppedBytes_; }

 private:
  std::string path_;
  platform::UniqueFd fd_;  // the journal file while it is open
  off_t end_ = 0;  // where the next entry goes
  std::map<std::string, std::string> records_;
  std::size_t droppedBytes_ = 0;
};

}  // namespace vexilo
