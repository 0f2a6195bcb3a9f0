// The POS host's record journal; layout in record_journal.h.
#include "record_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/byte_order.h"
#include "hostlink/host_records.h"

namespace vexilo {

namespace {

using platform::UniqueFd;

constexpr std::string_view kMagic = "VXPOSJ01";
constexpr std::size_t kEntryLengthOffset = 0;
constexpr std::size_t kEntryCrcOffset = 4;
constexpr std::size_t kEntryHeaderSize = 8;

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a new or renamed directory entry durable.
void SyncDirectory(const std::string& path) {
  const UniqueFd dir(::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
}

bool ReadAll(int fd, std::string& content) {
  content.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string Entry(std::string_view record) {
  std::string entry(kEntryHeaderSize, '\0');
  auto* head = reinterpret_cast<std::uint8_t*>(entry.data());
  PutU32(head + kEntryLengthOffset, static_cast<std::uint32_t>(record.size()));
  PutU32(head + kEntryCrcOffset, Crc32(record));
  entry.append(record);
  return entry;
}

enum class Replay { Journal, Empty, NotAJournal };

// Replays `content` into `records`; `validEnd` is where the good entries end.
Replay ReplayJournal(std::string_view content, std::map<std::string, std::string>& records,
                     std::size_t& validEnd) {
  validEnd = 0;
  if (content.size() < kMagic.size()) {
    // Nothing, or the magic itself torn by a crash while the file was made.
    return kMagic.substr(0, content.size()) == content ? Replay::Empty : Replay::NotAJournal;
  }
  if (content.substr(0, kMagic.size()) != kMagic) return Replay::NotAJournal;
  std::size_t at = kMagic.size();
  validEnd = at;
  while (content.size() - at >= kEntryHeaderSize) {
    const auto* head = reinterpret_cast<const std::uint8_t*>(content.data() + at);
    const std::uint32_t length = GetU32(head + kEntryLengthOffset);
    if (length < kHostKeySize || length > kJournalMaxRecord) break;
    if (content.size() - at - kEntryHeaderSize < length) break;
    const std::string_view record = content.substr(at + kEntryHeaderSize, length);
    if (Crc32(record) != GetU32(head + kEntryCrcOffset)) break;
    records[std::string(record.substr(0, kHostKeySize))] = std::string(record);
    at += kEntryHeaderSize + length;
    validEnd = at;
  }
  return Replay::Journal;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) {
  // zlib's CRC-32 (the same polynomial as Ethernet and gzip). Journal entries
  // are small, well below zlib's 32-bit length parameter.
  return static_cast<std::uint32_t>(
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

RecordJournal::~RecordJournal() { Close(); }

void RecordJournal::Close() { fd_.reset(); }

bool RecordJournal::Load(const std::string& path, std::map<std::string, std::string>& records,
                         std::size_t& droppedBytes, std::string& error) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = SystemError("cannot open", path);
    return false;
  }
  std::string content;
  if (!ReadAll(fd.get(), content)) {
    error = SystemError("cannot read", path);
    return false;
  }
  std::size_t validEnd = 0;
  if (ReplayJournal(content, records, validEnd) == Replay::NotAJournal) {
    error = path + " is not a record journal";
    return false;
  }
  droppedBytes = content.size() > kMagic.size() ? content.size() - validEnd : 0;
  return true;
}

bool RecordJournal::Open(const std::string& path, std::string& error) {
  Close();
  records_.clear();
  droppedBytes_ = 0;
  path_ = path;
  struct stat before {};
  const bool existed = ::stat(path.c_str(), &before) == 0;
  // The journal is kept open only once it has been replayed and repaired.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) {
    error = SystemError("cannot open", path);
    return false;
  }
  std::string content;
  if (!ReadAll(fd.get(), content)) {
    error = SystemError("cannot read", path);
    return false;
  }
  std::size_t validEnd = 0;
  switch (ReplayJournal(content, records_, validEnd)) {
    case Replay::NotAJournal:
      error = path + " is not a record journal";
      return false;
    case Replay::Empty:
      if (::ftruncate(fd.get(), 0) != 0 || ::lseek(fd.get(), 0, SEEK_SET) != 0 ||
          !WriteAll(fd.get(), kMagic.data(), kMagic.size()) || ::fsync(fd.get()) != 0) {
        error = SystemError("cannot write", path);
        return false;
      }
      if (!existed) SyncDirectory(path);
      break;
    case Replay::Journal:
      if (validEnd < content.size()) {
        droppedBytes_ = content.size() - validEnd;
        if (::ftruncate(fd.get(), static_cast<off_t>(validEnd)) != 0 || ::fsync(fd.get()) != 0) {
          error = SystemError("cannot cut the torn tail of", path);
          return false;
        }
      }
      break;
  }
  end_ = ::lseek(fd.get(), 0, SEEK_END);
  if (end_ < 0) {
    error = SystemError("cannot seek", path);
    return false;
  }
  fd_ = std::move(fd);
  return true;
}

const std::string* RecordJournal::Find(std::string_view key) const {
  const auto it = records_.find(std::string(key));
  return it == records_.end() ? nullptr : &it->second;
}

bool RecordJournal::Put(std::string_view record, std::string& error) {
  if (!fd_) {
    error = "the record journal is not open";
    return false;
  }
  if (record.size() < kHostKeySize || record.size() > kJournalMaxRecord) {
    error = "a record of " + std::to_string(record.size()) + " bytes cannot be stored";
    return false;
  }
  const std::string entry = Entry(record);
  if (!WriteAll(fd_.get(), entry.data(), entry.size())) {
    error = SystemError("cannot append to", path_);
    // Leave no half entry behind for the next append to follow.
    if (::ftruncate(fd_.get(), end_) == 0) ::lseek(fd_.get(), end_, SEEK_SET);
    return false;
  }
  end_ += static_cast<off_t>(entry.size());
  if (::fdatasync(fd_.get()) != 0) {
    error = SystemError("cannot sync", path_);
    return false;
  }
  records_[std::string(record.substr(0, kHostKeySize))] = std::string(record);
  return true;
}

bool RecordJournal::Compact(std::string& error) {
  if (!fd_) {
    error = "the record journal is not open";
    return false;
  }
  const std::string temporary = path_ + ".compact";
  bool written = false;
  {
    const UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out) {
      error = SystemError("cannot create", temporary);
      return false;
    }
    std::string content(kMagic);
    for (const auto& [key, record] : records_) content += Entry(record);
    written = WriteAll(out.get(), content.data(), content.size()) && ::fsync(out.get()) == 0;
  }
  if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    error = SystemError("cannot write", temporary);
    ::unlink(temporary.c_str());
    return false;
  }
  SyncDirectory(path_);
  // The old descriptor names the replaced file: take up the new one.
  fd_.reset();
  UniqueFd reopened(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
  end_ = reopened ? ::lseek(reopened.get(), 0, SEEK_END) : -1;
  if (!reopened || end_ < 0) {
    error = SystemError("cannot reopen", path_);
    return false;
  }
  fd_ = std::move(reopened);
  return true;
}

}  // namespace vexilo
