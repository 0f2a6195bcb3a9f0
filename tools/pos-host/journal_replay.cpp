// Streaming replay of the record journal: a window over the file that only
// moves forward, the entry check, and the resynchronisation after damage.
#include "journal_replay.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_order.h"

namespace vexilo {

namespace {

constexpr std::size_t kChunkSize = 1 << 20;
constexpr std::size_t kLargestEntry = kEntryHeaderSize + kJournalMaxRecord;
constexpr std::size_t kSmallestEntry = kEntryHeaderSize + kJournalMinRecord;

// A forward-only window over a file read in chunks: asking for bytes from an
// offset gives up everything before it.
class ChunkReader {
 public:
  explicit ChunkReader(int fd) : fd_(fd), buffer_(std::make_unique<char[]>(kChunkSize)) {}

  // The bytes held from `at` on: at least `want` (at most kChunkSize / 2)
  // unless the file ends first, and nothing when `at` is at or past its end.
  // `at` may not go back before an offset asked for earlier. False, with
  // errno set, on a read error.
  bool View(std::uint64_t at, std::size_t want, std::string_view& bytes) {
    for (;;) {
      const std::uint64_t offset = at - base_;
      if (offset <= held_ && (held_ - offset >= want || atEnd_)) {
        bytes = std::string_view(buffer_.get() + offset, held_ - static_cast<std::size_t>(offset));
        return true;
      }
      const std::size_t drop = offset < held_ ? static_cast<std::size_t>(offset) : held_;
      std::memmove(buffer_.get(), buffer_.get() + drop, held_ - drop);
      held_ -= drop;
      base_ += drop;
      if (atEnd_) {
        bytes = {};
        return true;
      }
      const ssize_t n = ::read(fd_, buffer_.get() + held_, kChunkSize - held_);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) atEnd_ = true;
      held_ += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::uint64_t base_ = 0;  // file offset of buffer_[0]
  std::size_t held_ = 0;    // bytes in the buffer
  bool atEnd_ = false;      // a read has returned the end of the file
};

enum class EntryCheck { Valid, HeadCutShort, LengthOutOfRange, PastTheEnd, ChecksumMismatch };

struct EntryAt {
  EntryCheck check = EntryCheck::HeadCutShort;
  std::uint32_t length = 0;
  std::string_view record;
};

// The entry at the start of `bytes`, which run to the entry's end or to the
// end of the file.
EntryAt CheckEntry(std::string_view bytes) {
  EntryAt entry;
  if (bytes.size() < kEntryHeaderSize) return entry;
  const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.data());
  entry.length = GetU32(head + kEntryLengthOffset);
  if (entry.length < kJournalMinRecord || entry.length > kJournalMaxRecord) {
    entry.check = EntryCheck::LengthOutOfRange;
  } else if (bytes.size() - kEntryHeaderSize < entry.length) {
    entry.check = EntryCheck::PastTheEnd;
  } else {
    entry.record = bytes.substr(kEntryHeaderSize, entry.length);
    entry.check = Crc32(entry.record) == GetU32(head + kEntryCrcOffset)
                      ? EntryCheck::Valid
                      : EntryCheck::ChecksumMismatch;
  }
  return entry;
}

std::string CauseOf(const EntryAt& entry) {
  switch (entry.check) {
    case EntryCheck::HeadCutShort:
      return "entry head cut short by the end of the file";
    case EntryCheck::LengthOutOfRange:
      return "record length " + std::to_string(entry.length) + " out of range";
    case EntryCheck::PastTheEnd:
      return "entry of " + std::to_string(entry.length) +
             " record bytes reaches past the end of the file";
    case EntryCheck::ChecksumMismatch:
      return "checksum mismatch";
    case EntryCheck::Valid:
      break;
  }
  return "valid";
}

}  // namespace

bool ReplayJournal(int fd, RecordIndex& records, ReplayResult& result) {
  result = ReplayResult{};
  ChunkReader reader(fd);
  std::string_view bytes;
  if (!reader.View(0, kJournalMagic.size(), bytes)) return false;
  if (bytes.size() < kJournalMagic.size()) {
    // Nothing, or the magic itself torn by a crash while the file was made.
    result.kind = kJournalMagic.substr(0, bytes.size()) == bytes ? JournalKind::Empty
                                                                 : JournalKind::NotAJournal;
    return true;
  }
  if (bytes.substr(0, kJournalMagic.size()) != kJournalMagic) {
    result.kind = JournalKind::NotAJournal;
    return true;
  }
  result.kind = JournalKind::Journal;

  std::uint64_t at = kJournalMagic.size();
  for (;;) {
    if (!reader.View(at, kLargestEntry, bytes)) return false;
    if (bytes.empty()) break;
    const EntryAt entry = CheckEntry(bytes);
    if (entry.check == EntryCheck::Valid) {
      // The next entry's slot is fetched while this one is stored and the
      // next one's checksum computed.
      const std::size_t next = kEntryHeaderSize + entry.length;
      if (bytes.size() >= next + kEntryHeaderSize + kRecordKeySize) {
        records.Prefetch(bytes.substr(next + kEntryHeaderSize, kRecordKeySize));
      }
      records.Put(entry.record);
      at += next;
      continue;
    }

    // Damaged record bytes under an intact length: a valid entry follows.
    if (entry.check == EntryCheck::ChecksumMismatch) {
      const std::size_t skip = kEntryHeaderSize + entry.length;
      if (!reader.View(at, skip + kLargestEntry, bytes)) return false;
      if (CheckEntry(bytes.substr(skip)).check == EntryCheck::Valid) {
        result.damage.push_back({at, skip, false, CauseOf(entry)});
        at += skip;
        continue;
      }
    }

    // The length cannot be trusted: the next valid entry, one offset at a time.
    std::uint64_t next = at + 1;
    bool found = false;
    for (;; ++next) {
      if (!reader.View(next, kLargestEntry, bytes)) return false;
      if (bytes.size() < kSmallestEntry) break;
      if (CheckEntry(bytes).check == EntryCheck::Valid) {
        found = true;
        break;
      }
    }
    if (!found) {
      const std::uint64_t fileEnd = next + bytes.size();
      result.damage.push_back({at, fileEnd - at, true, CauseOf(entry)});
      result.keptEnd = at;
      return true;
    }
    result.damage.push_back({at, next - at, false, CauseOf(entry)});
    at = next;
  }
  result.keptEnd = at;
  return true;
}

}  // namespace vexilo
