// The INV-R block layer: handles, open marks, block transfers and the node
// cache. Every transfer moves exactly one 256-byte block at (n - 1) * 128.
#include "invdb/inv_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/paths.h"

namespace vexilo {

// Starts at kInvOk; the opens, among others, set it back to 0 before they begin.
std::uint16_t InvErrorCode = 0;

namespace {

using inv::kBlockSize;

// The handle that ReadIndexBlock, WriteIndexBlock, FetchNode and StoreNode work on. OpenIndexFile,
// CloseIndexFile and MakeCurrentIndexHandle set it, and releasing that handle sets it back to null
// so it never points at freed memory.
IndexHandle* g_current = nullptr;
InvBlockStats g_stats;
// Cleared at the start of each open and filled only by OpenExisting, so a later failure such as no
// memory or an unreadable header leaves it empty.
std::string g_openFailure;

// `path` as a person finds it: relative paths start from the current
// directory (the POS directory of a run).
std::string FullPath(const std::string& path) {
  // An absolute path is returned as it is. When getcwd fails, the relative path is returned
  // unchanged.
  if (!path.empty() && path.front() == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

void Record(InvBlockEvent::Kind kind, std::uint16_t block) {
  // The counters are always kept; single events are kept only while a vector has been attached.
  if (g_stats.events) g_stats.events->push_back(InvBlockEvent{kind, block});
}

// Opens an existing regular file for reading and writing; holds nothing when
// it cannot. The name is relative to the current directory and matched
// without regard to case; trailing blanks are not part of it.
platform::UniqueFd OpenExisting(const char* name, InvAccess access) {
  // A null name counts as empty, which gives "no file name".
  std::string text = name ? name : "";
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) {
    g_openFailure = "no file name";
    return {};
  }
  // When MapPath gives no path, the message names the path as typed, made full.
  const auto path = platform::MapPath(text);
  if (!path) {
    g_openFailure = FullPath(text) + ": not a usable file name";
    return {};
  }
  // Non-blocking so that a pipe of that name cannot hang the open; only a
  // regular file is kept.
  const int mode = access == InvAccess::ReadOnly ? O_RDONLY : O_RDWR;
  // O_CLOEXEC keeps the descriptor from passing to child processes, and O_NOCTTY keeps a terminal
  // device from becoming the controlling terminal.
  platform::UniqueFd fd(::open(path->c_str(), mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) {
    g_openFailure = FullPath(*path) + ": " + std::strerror(errno);
    return {};
  }
  struct stat st {};
  // A failed fstat is rejected the same way as a file that is not a regular one.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    g_openFailure = FullPath(*path) + ": not a regular file";
    return {};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Blocking mode is turned back on so that later transfers wait normally. If F_GETFL fails, the
  // flags are left as they are.
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadBlockAt(int fd, std::uint16_t block, std::uint8_t* buffer) {
  // Blocks are numbered from 1, so block 0 is refused. For example, block 3 starts at byte (3 - 1)
  // * 128 = 256.
  if (fd < 0 || block == 0) return false;
  const off_t offset = static_cast<off_t>(inv::BlockOffset(block));
  std::size_t done = 0;
  // Short reads keep going until all 256 bytes have arrived, and EINTR is retried. An end of file
  // before the whole block fails, so a block that runs past the end of the file cannot be read.
  while (done < kBlockSize) {
    const ssize_t n =
        ::pread(fd, buffer + done, kBlockSize - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// This works like ReadBlockAt. A write that returns 0 counts as a failure, so the loop cannot spin
// forever.
bool WriteBlockAt(int fd, std::uint16_t block, const std::uint8_t* buffer) {
  if (fd < 0 || block == 0) return false;
  const off_t offset = static_cast<off_t>(inv::BlockOffset(block));
  std::size_t done = 0;
  while (done < kBlockSize) {
    const ssize_t n =
        ::pwrite(fd, buffer + done, kBlockSize - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A block written to the file also goes into a held copy of a block it
// overlaps, so that writing the held copy back later keeps the new bytes.
void RefreshHeldCopy(std::uint16_t written, const std::uint8_t* data, std::uint16_t held,
                     std::uint8_t* copy) {
  // Nothing is done when no block is held, when the blocks do not overlap, or when the bytes
  // written are the held copy itself, as when a close writes it back.
  if (held == 0 || !inv::BlocksOverlap(written, held) || data == copy) return;
  const std::size_t half = kBlockSize / 2;
  // Worked example: with block 3 held (bytes 256..511), writing block 4 (bytes 384..639) copies
  // data[0..127] into copy[128..255]. Writing block 2 (bytes 128..383) copies data[128..255] into
  // copy[0..127].
  if (written == held) {
    std::memmove(copy, data, kBlockSize);
  } else if (written == held + 1) {
    std::memmove(copy + half, data, half);
  } else {
    std::memmove(copy, data + half, half);
  }
}

// Frees the cache buffers and the handle; the file closes with the handle.
void ReleaseIndexHandle(IndexHandle* handle) {
  // Slots whose buffer was never allocated hold null, which delete[] ignores, so a half-built
  // handle can be released too.
  for (NodeCacheSlot& slot : handle->cache) {
    delete[] slot.buffer;
    slot.buffer = nullptr;
  }
  if (g_current == handle) g_current = nullptr;
  delete handle;
}

// Returns null so that an open can end with `return FailIndexOpen(...)`. The error is set after
// the release.
IndexHandle* FailIndexOpen(IndexHandle* handle, std::uint16_t error) {
  ReleaseIndexHandle(handle);
  InvErrorCode = error;
  return nullptr;
}

DataHandle* FailDataOpen(DataHandle* handle, std::uint16_t error) {
  delete handle;
  InvErrorCode = error;
  return nullptr;
}

}  // namespace

InvBlockStats& BlockStats() { return g_stats; }

IndexHandle* CurrentIndexHandle() { return g_current; }
void MakeCurrentIndexHandle(IndexHandle* handle) { g_current = handle; }

// The count and the event are taken before the transfer, so failed transfers are counted as well.
// A null handle fails with error 3.
std::uint16_t ReadDataBlock(DataHandle* handle, std::uint16_t block, std::uint8_t* buffer) {
  ++g_stats.dataReads;
  Record(InvBlockEvent::DataRead, block);
  if (!handle || !ReadBlockAt(handle->file.get(), block, buffer)) {
    InvErrorCode = kInvTransferFailed;
    return 0;
  }
  return 1;
}

std::uint16_t WriteDataBlock(DataHandle* handle, std::uint16_t block, const std::uint8_t* buffer) {
  ++g_stats.dataWrites;
  Record(InvBlockEvent::DataWrite, block);
  if (!handle || !WriteBlockAt(handle->file.get(), block, buffer)) {
    InvErrorCode = kInvTransferFailed;
    return 0;
  }
  // The held copies are refreshed only after a write that succeeded.
  RefreshHeldCopy(block, buffer, handle->recordBlock, handle->recordBuffer);
  RefreshHeldCopy(block, buffer, handle->secondBlock, handle->secondBuffer);
  return 1;
}

// Reads through the current handle, not through one passed in. With no current handle it fails
// with error 3.
std::uint16_t ReadIndexBlock(std::uint16_t block, std::uint8_t* buffer) {
  ++g_stats.indexReads;
  Record(InvBlockEvent::IndexRead, block);
  if (!g_current || !ReadBlockAt(g_current->file.get(), block, buffer)) {
    InvErrorCode = kInvTransferFailed;
    return 0;
  }
  return 1;
}

std::uint16_t WriteIndexBlock(std::uint16_t block, const std::uint8_t* buffer) {
  ++g_stats.indexWrites;
  Record(InvBlockEvent::IndexWrite, block);
  if (!g_current || !WriteBlockAt(g_current->file.get(), block, buffer)) {
    InvErrorCode = kInvTransferFailed;
    return 0;
  }
  RefreshHeldCopy(block, buffer, g_current->keptBlock, g_current->keptBuffer);
  return 1;
}

IndexHandle* OpenIndexFile(const char* name, InvAccess access) {
  // The error code and the failure text are cleared first, so a kInvWasOpen set below can survive
  // to the caller.
  InvErrorCode = kInvOk;
  g_openFailure.clear();
  platform::UniqueFd fd = OpenExisting(name, access);
  if (!fd) {
    InvErrorCode = kInvCannotOpen;
    return nullptr;
  }
  // The nothrow allocation turns a lack of memory into error 8 instead of an exception.
  auto* handle = new (std::nothrow) IndexHandle;
  if (!handle) {
    InvErrorCode = kInvNoMemory;
    return nullptr;
  }
  handle->file = std::move(fd);
  handle->readOnly = access == InvAccess::ReadOnly;
  // Each slot gets a zero-filled 260-byte buffer. If any allocation fails, the buffers already
  // made are freed with the handle.
  for (NodeCacheSlot& slot : handle->cache) {
    slot.buffer = new (std::nothrow) std::uint8_t[kCacheBufferSize]();
    if (!slot.buffer) return FailIndexOpen(handle, kInvNoMemory);
  }
  // The handle must be made current before the header read, because ReadIndexBlock reads through
  // g_current.
  g_current = handle;

  std::uint8_t header[kBlockSize];
  if (!ReadIndexBlock(inv::kHeaderBlock, header)) return FailIndexOpen(handle, kInvOpenReadFailed);
  handle->root = inv::GetU16(header + inv::kIndexRootOffset);
  handle->keyLength = inv::GetU16(header + inv::kIndexKeyLengthOffset);
  handle->headerWord4 = inv::GetU16(header + inv::kIndexWord4Offset);
  // The cursor starts at the root with entry index 1, pointing at the first entry slot of
  // currentNode. The root's bytes are read into currentNode just below.
  handle->depth = 0;
  handle->path[0] = handle->root;
  handle->currentBlock = handle->root;
  handle->currentIndex = 1;
  handle->currentEntry = handle->currentNode + inv::kNodeEntriesOffset;

  // Read-only: the open mark is left alone and block 3 is not held, so keptBlock stays 0 and the
  // close writes nothing.
  if (handle->readOnly) {
    if (!ReadIndexBlock(handle->root, handle->currentNode))
      return FailIndexOpen(handle, kInvOpenReadFailed);
    return handle;
  }
  std::uint8_t original[kBlockSize];
  std::memcpy(original, header, kBlockSize);
  // A mark that is already set is only a warning: the open goes on and returns a handle, with
  // InvErrorCode still 10, because successful transfers leave the error code alone.
  if (inv::GetU16(header + inv::kOpenMarkOffset) != 0) InvErrorCode = kInvWasOpen;
  inv::PutU16(header + inv::kOpenMarkOffset, 1);
  if (!WriteIndexBlock(inv::kHeaderBlock, header))
    return FailIndexOpen(handle, kInvHeaderWriteFailed);

  // From here a failure puts the header back as it was found.
  if (!ReadIndexBlock(handle->root, handle->currentNode) ||
      !ReadIndexBlock(inv::kKeptBlock, handle->keptBuffer)) {
    // The restore write is not checked. The error reported is 5 either way.
    WriteIndexBlock(inv::kHeaderBlock, original);
    return FailIndexOpen(handle, kInvOpenReadFailed);
  }
  // This is set only once the buffer holds the file's block 3, so the close writes back real
  // content.
  handle->keptBlock = inv::kKeptBlock;
  return handle;
}

const std::string& InvOpenFailure() { return g_openFailure; }

std::uint16_t CloseIndexFile(IndexHandle* handle) {
  // A null handle returns 0 without touching InvErrorCode.
  if (!handle) return 0;
  // Made current because every index transfer below goes through g_current.
  g_current = handle;
  if (handle->readOnly) {
    ReleaseIndexHandle(handle);
    return 1;
  }
  std::uint16_t result = 1;
  if (handle->keptBlock != 0) WriteIndexBlock(handle->keptBlock, handle->keptBuffer);

  bool nodesWritten = true;
  // Every dirty slot is tried, even after one of them has failed.
  for (NodeCacheSlot& slot : handle->cache) {
    if (slot.block != 0 && slot.dirty != 0 && !WriteIndexBlock(slot.block, slot.buffer))
      nodesWritten = false;
  }
  // The mark stays set so that the next read-write open reports kInvWasOpen.
  if (!nodesWritten) {
    // Some changes did not reach the file: the open mark stays set.
    InvErrorCode = kInvHeaderWriteFailed;
    result = 0;
  } else {
    std::uint8_t header[kBlockSize];
    // The header is read again rather than taken from the open, so only the mark word changes.
    if (!ReadIndexBlock(inv::kHeaderBlock, header)) {
      InvErrorCode = kInvOpenReadFailed;
      result = 0;
    } else {
      inv::PutU16(header + inv::kOpenMarkOffset, 0);
      if (!WriteIndexBlock(inv::kHeaderBlock, header)) {
        InvErrorCode = kInvHeaderWriteFailed;
        result = 0;
      }
    }
  }
  ReleaseIndexHandle(handle);
  return result;
}

DataHandle* OpenDataFile(const char* name, InvAccess access) {
  InvErrorCode = kInvOk;
  g_openFailure.clear();
  platform::UniqueFd fd = OpenExisting(name, access);
  if (!fd) {
    InvErrorCode = kInvCannotOpen;
    return nullptr;
  }
  auto* handle = new (std::nothrow) DataHandle;
  if (!handle) {
    InvErrorCode = kInvNoMemory;
    return nullptr;
  }
  handle->file = std::move(fd);
  handle->readOnly = access == InvAccess::ReadOnly;

  std::uint8_t header[kBlockSize];
  if (!ReadDataBlock(handle, inv::kHeaderBlock, header))
    return FailDataOpen(handle, kInvOpenReadFailed);
  // recordBlock stays 0, and readOnly alone makes the close write nothing.
  if (handle->readOnly) return handle;  // nothing is held: the close writes nothing back
  std::uint8_t original[kBlockSize];
  std::memcpy(original, header, kBlockSize);
  // As with the index file, a set mark is reported as error 10 but does not stop the open.
  if (inv::GetU16(header + inv::kOpenMarkOffset) != 0) InvErrorCode = kInvWasOpen;
  inv::PutU16(header + inv::kOpenMarkOffset, 1);
  if (!WriteDataBlock(handle, inv::kHeaderBlock, header))
    return FailDataOpen(handle, kInvHeaderWriteFailed);

  // Worked example: a header word of 10 gives 2 * 10 + 3 = 23.
  handle->recordLength =
      static_cast<std::uint16_t>(2 * inv::GetU16(header + inv::kDataRecordWordOffset) + 3);
  if (!ReadDataBlock(handle, inv::kKeptBlock, handle->recordBuffer)) {
    WriteDataBlock(handle, inv::kHeaderBlock, original);
    return FailDataOpen(handle, kInvOpenReadFailed);
  }
  handle->recordBlock = inv::kKeptBlock;
  // With secondFlag at 0, the close does not write a second block.
  handle->secondBlock = 0;
  handle->secondFlag = 0;
  return handle;
}

std::uint16_t CloseDataFile(DataHandle* handle) {
  if (!handle) return 0;
  if (handle->readOnly) {
    delete handle;
    return 1;
  }
  std::uint16_t result = 1;
  // Both held blocks are written back before the mark is cleared; the results of these two writes
  // are not checked.
  if (handle->recordBlock != 0) WriteDataBlock(handle, handle->recordBlock, handle->recordBuffer);
  if (handle->secondFlag != 0) WriteDataBlock(handle, handle->secondBlock, handle->secondBuffer);
  std::uint8_t header[kBlockSize];
  if (!ReadDataBlock(handle, inv::kHeaderBlock, header)) {
    InvErrorCode = kInvOpenReadFailed;
    result = 0;
  } else {
    inv::PutU16(header + inv::kOpenMarkOffset, 0);
    if (!WriteDataBlock(handle, inv::kHeaderBlock, header)) {
      InvErrorCode = kInvHeaderWriteFailed;
      result = 0;
    }
  }
  delete handle;  // closes the file, whatever the result
  return result;
}

std::uint16_t FetchNode(std::uint16_t block) {
  IndexHandle* handle = g_current;
  if (!handle || block == 0) {
    InvErrorCode = kInvTransferFailed;
    return 0;
  }
  Record(InvBlockEvent::Fetch, block);
  bool cached = false;
  for (NodeCacheSlot& slot : handle->cache) {
    // Only the first matching slot is copied into currentNode. Every other occupied slot ages by
    // one, and the matching slot keeps its age.
    if (!cached && slot.block == block) {
      std::memcpy(handle->currentNode, slot.buffer, kBlockSize);
      cached = true;
    } else if (slot.block != 0) {
      slot.age = static_cast<std::int16_t>(slot.age + 1);
    }
  }
  // currentBlock names the requested block before any read, also when that read then fails.
  handle->currentBlock = block;
  if (cached) return 1;
  if (!ReadIndexBlock(block, handle->currentNode)) return 0;
  // A miss is read from the file and then cached clean, which may evict the oldest slot.
  StoreNode(0);  // a failed eviction leaves error 3 but the node is current
  return 1;
}

std::uint16_t StoreNode(std::uint16_t dirty) {
  IndexHandle* handle = g_current;
  if (!handle || handle->currentBlock == 0) {
    InvErrorCode = kInvTransferFailed;
    return 0;
  }
  Record(dirty ? InvBlockEvent::StoreDirty : InvBlockEvent::StoreClean, handle->currentBlock);
  int freeSlot = -1;
  int candidate = 0;
  std::int16_t oldest = 0;
  for (int i = 0; i < kNodeCacheSlots; ++i) {
    NodeCacheSlot& slot = handle->cache[i];
    // A block that is already cached is overwritten in place. Its dirty flag becomes the one
    // passed in and its age goes back to 0.
    if (slot.block == handle->currentBlock) {
      std::memcpy(slot.buffer, handle->currentNode, kBlockSize);
      slot.dirty = dirty;
      slot.age = 0;
      return 1;
    }
    // The first free slot wins. Otherwise the oldest slot is chosen by strictly greater age, so
    // when every age is 0 the choice falls to slot 0.
    if (slot.block == 0) {
      if (freeSlot < 0) freeSlot = i;
    } else if (slot.age > oldest) {
      oldest = slot.age;
      candidate = i;
    }
  }
  NodeCacheSlot& chosen = handle->cache[freeSlot >= 0 ? freeSlot : candidate];
  // A dirty slot is written out before it is reused. If that write fails, the slot keeps its old
  // block and the error stays 3 from WriteIndexBlock.
  if (freeSlot < 0 && chosen.dirty != 0 && !WriteIndexBlock(chosen.block, chosen.buffer)) return 0;
  std::memcpy(chosen.buffer, handle->currentNode, kBlockSize);
  chosen.dirty = dirty;
  chosen.block = handle->currentBlock;
  chosen.age = 0;
  return 1;
}

}  // namespace vexilo
