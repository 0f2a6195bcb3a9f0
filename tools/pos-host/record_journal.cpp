// The POS host's record journal; layout, replay and durability rules in
// record_journal.h.
#include "record_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "journal_replay.h"
#include "platform/byte_order.h"

namespace vexilo {

namespace {

using platform::UniqueFd;

// Compaction writes through a buffer of this size.
constexpr std::size_t kWriteChunk = 1 << 20;

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a new or renamed directory entry durable.
bool SyncDirectory(const std::string& path) {
  const UniqueFd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && ::fsync(dir.get()) == 0;
}

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t at) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
  return true;
}

void AppendEntry(std::string& out, std::string_view record) {
  std::uint8_t head[kEntryHeaderSize];
  PutU32(head + kEntryLengthOffset, static_cast<std::uint32_t>(record.size()));
  PutU32(head + kEntryCrcOffset, Crc32(record));
  out.append(reinterpret_cast<const char*>(head), sizeof head);
  out.append(record);
}

std::uint64_t EntryBytes(std::size_t recordSize) { return kEntryHeaderSize + recordSize; }

std::uint64_t LiveBytesOf(const RecordIndex& records) {
  std::uint64_t bytes = kJournalMagic.size();
  for (const std::string& record : records.records()) bytes += EntryBytes(record.size());
  return bytes;
}

// Replays `fd` and turns an unreadable file into a message.
bool Replay(int fd, const std::string& path, RecordIndex& records, ReplayResult& result,
            std::string& error) {
  if (!ReplayJournal(fd, records, result)) {
    error = SystemError("cannot read", path);
    return false;
  }
  if (result.kind == JournalKind::NotAJournal) {
    error = path + " is not a record journal";
    return false;
  }
  return true;
}

std::size_t TailBytes(const std::vector<JournalDamage>& damage) {
  return !damage.empty() && damage.back().tail ? static_cast<std::size_t>(damage.back().bytes) : 0;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  // zlib's CRC-32 (the same polynomial as Ethernet and gzip). Journal entries
  // are small, well below zlib's 32-bit length parameter.
  return static_cast<std::uint32_t>(::crc32(::crc32(0L, Z_NULL, 0),
                                            reinterpret_cast<const Bytef*>(bytes.data()),
                                            static_cast<uInt>(bytes.size())));
}

std::string DescribeDamage(const JournalDamage& damage) {
  const std::string where =
      " at byte " + std::to_string(damage.offset) + " (" + damage.cause + "): ";
  if (damage.tail) return "torn tail" + where + std::to_string(damage.bytes) + " bytes dropped";
  return "corrupt entry" + where + std::to_string(damage.bytes) +
         " bytes skipped, the entries after them kept";
}

RecordJournal::~RecordJournal() { Close(); }

void RecordJournal::Close() { fd_.reset(); }

bool RecordJournal::Load(const std::string& path, std::map<std::string, std::string>& records,
                         std::vector<JournalDamage>& damage, std::string& error) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = SystemError("cannot open", path);
    return false;
  }
  RecordIndex replayed;
  ReplayResult result;
  if (!Replay(fd.get(), path, replayed, result, error)) return false;
  records.clear();
  for (const std::string& record : replayed.records())
    records.emplace(record.substr(0, kRecordKeySize), record);
  damage = std::move(result.damage);
  return true;
}

bool RecordJournal::Load(const std::string& path, std::map<std::string, std::string>& records,
                         std::size_t& droppedBytes, std::string& error) {
  std::vector<JournalDamage> damage;
  if (!Load(path, records, damage, error)) return false;
  droppedBytes = TailBytes(damage);
  return true;
}

bool RecordJournal::Open(const std::string& path, std::string& error) {
  Close();
  records_.Clear();
  damage_.clear();
  liveBytes_ = 0;
  compactRetryAt_ = 0;
  inDoubt_ = false;
  directoryPending_ = false;
  path_ = path;
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // The journal is kept open only once it has been replayed and repaired.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) {
    error = SystemError("cannot open", path);
    return false;
  }
  ReplayResult result;
  if (!Replay(fd.get(), path, records_, result, error)) {
    records_.Clear();
    return false;
  }
  damage_ = std::move(result.damage);
  end_ = static_cast<off_t>(result.keptEnd);
  if (result.kind == JournalKind::Empty) {
    end_ = static_cast<off_t>(kJournalMagic.size());
    if (::ftruncate(fd.get(), 0) != 0 ||
        !WriteAllAt(fd.get(), kJournalMagic.data(), kJournalMagic.size(), 0) ||
        ::fsync(fd.get()) != 0) {
      error = SystemError("cannot write", path);
      return false;
    }
    directoryPending_ = !existed && !SyncDirectory(path);
  } else if (TailBytes(damage_) > 0) {
    if (::ftruncate(fd.get(), end_) != 0 || ::fsync(fd.get()) != 0) {
      error = SystemError("cannot cut the torn tail of", path);
      return false;
    }
  }
  liveBytes_ = LiveBytesOf(records_);
  // A compaction killed half-way leaves its new file behind, never in use.
  ::unlink((path + ".compact").c_str());
  fd_ = std::move(fd);
  return true;
}

const std::string* RecordJournal::Find(std::string_view key) const {
  return key.size() == kRecordKeySize ? records_.Find(key) : nullptr;
}

void RecordJournal::Keep(std::string_view record) {
  const long replaced = records_.Put(record);
  liveBytes_ = replaced < 0 ? liveBytes_ + EntryBytes(record.size())
                            : liveBytes_ - static_cast<std::uint64_t>(replaced) + record.size();
}

bool RecordJournal::Put(std::string_view record, std::string& error) {
  if (!fd_) {
    error = "the record journal is not open";
    return false;
  }
  if (record.size() < kJournalMinRecord || record.size() > kJournalMaxRecord) {
    error = "a record of " + std::to_string(record.size()) + " bytes cannot be stored";
    return false;
  }
  if (inDoubt_ && !Compact(error)) {
    error = "after a failed sync the journal could not be rewritten: " + error;
    return false;
  }
  if (directoryPending_) {
    if (!SyncDirectory(path_)) {
      error = SystemError("cannot sync the directory of", path_);
      return false;
    }
    directoryPending_ = false;
  }
  std::string entry;
  AppendEntry(entry, record);
  if (!WriteAllAt(fd_.get(), entry.data(), entry.size(), end_)) {
    error = SystemError("cannot append to", path_);
    // Leave no half entry behind for the next append to follow.
    if (::ftruncate(fd_.get(), end_) != 0) inDoubt_ = true;
    return false;
  }
  if (::fdatasync(fd_.get()) != 0) {
    error = SystemError("cannot sync", path_);
    // The entry was not acknowledged: it goes, and the file is rewritten
    // before the next append (its cached pages may no longer match the disk).
    // Whether the cut works or not, the file is in doubt from here.
    const bool cut = ::ftruncate(fd_.get(), end_) == 0;
    static_cast<void>(cut);
    inDoubt_ = true;
    return false;
  }
  end_ += static_cast<off_t>(entry.size());
  Keep(record);
  return true;
}

bool RecordJournal::ShouldCompact() const {
  const auto size = static_cast<std::uint64_t>(end_);
  return fd_ && size > 2 * liveBytes_ && size > compactRetryAt_;
}

bool RecordJournal::Compact(std::string& error) {
  if (!fd_) {
    error = "the record journal is not open";
    return false;
  }
  const std::string temporary = path_ + ".compact";
  struct stat current {};
  const mode_t mode = ::fstat(fd_.get(), &current) == 0 ? (current.st_mode & 07777) : 0644;
  UniqueFd out(::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  const auto fail = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    out.reset();
    ::unlink(temporary.c_str());
    // Growing by another compacted size before trying again spares every
    // write a failing rewrite; the journal itself is untouched.
    compactRetryAt_ = static_cast<std::uint64_t>(end_) + liveBytes_;
    return false;
  };
  if (!out) return fail("cannot create " + temporary);

  // Records in key order, so the same records give the same file.
  std::vector<const std::string*> ordered;
  ordered.reserve(records_.size());
  for (const std::string& record : records_.records()) ordered.push_back(&record);
  std::sort(ordered.begin(), ordered.end(), [](const std::string* a, const std::string* b) {
    return std::string_view(*a).substr(0, kRecordKeySize) <
           std::string_view(*b).substr(0, kRecordKeySize);
  });

  std::string chunk(kJournalMagic);
  chunk.reserve(kWriteChunk + kEntryHeaderSize + kJournalMaxRecord);
  off_t written = 0;
  for (const std::string* record : ordered) {
    AppendEntry(chunk, *record);
    if (chunk.size() >= kWriteChunk) {
      if (!WriteAllAt(out.get(), chunk.data(), chunk.size(), written))
        return fail("cannot write " + temporary);
      written += static_cast<off_t>(chunk.size());
      chunk.clear();
    }
  }
  if (!WriteAllAt(out.get(), chunk.data(), chunk.size(), written))
    return fail("cannot write " + temporary);
  written += static_cast<off_t>(chunk.size());
  if (::fsync(out.get()) != 0) return fail("cannot sync " + temporary);
  if (::rename(temporary.c_str(), path_.c_str()) != 0)
    return fail("cannot rename " + temporary + " over the journal");

  // The new file is the journal now; its descriptor takes over, so no
  // reopen can fail after the rename.
  fd_ = std::move(out);
  end_ = written;
  inDoubt_ = false;
  compactRetryAt_ = 0;
  damage_.clear();
  directoryPending_ = !SyncDirectory(path_);
  return true;
}

}  // namespace vexilo
