// The INV-R block layer: opening and closing the data file and the index
// file with the open mark in each header, whole-block transfers, and the
// index handle's 12-slot write-back node cache.
//
// A small procedural library in the system's own manner: handles live on the
// heap, results are 16-bit (1 success, 0 failure) and one module-wide error
// code, InvErrorCode, says why. Block, node and cache operations work on the
// current index handle, which every operation given an IndexHandle makes
// current. Single-threaded, not reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "invdb/inv_layout.h"
#include "platform/unique_fd.h"

namespace vexilo {

// Error codes.
inline constexpr std::uint16_t kInvOk = 0;
inline constexpr std::uint16_t kInvTransferFailed =
    3;  // block transfer, search or corrupt structure
inline constexpr std::uint16_t kInvOpenReadFailed =
    5;  // header, root or block 3 unreadable at open/close
inline constexpr std::uint16_t kInvHeaderWriteFailed = 6;  // header or dirty node not written
inline constexpr std::uint16_t kInvBadMode = 7;            // search mode outside 1 to 4
inline constexpr std::uint16_t kInvNoMemory = 8;
inline constexpr std::uint16_t kInvCannotOpen = 9;
inline constexpr std::uint16_t kInvWasOpen =
    10;  // open mark already set: not closed cleanly last time

// The module-wide error code. Opens, the index search and the entry update
// clear it first; the other operations set it only on failure.
extern std::uint16_t InvErrorCode;

// Why the last open (OpenIndexFile or OpenDataFile) failed, for a person: the
// file's full path and the system's error ("/var/lib/vexilo/C/POS/INV-R:
// Permission denied"). Empty after an open that succeeded.
const std::string& InvOpenFailure();

inline constexpr int kNodeCacheSlots = 12;
inline constexpr std::size_t kCacheBufferSize = 260;  // of which the first 256 bytes hold the node
inline constexpr int kPathDepths =
    inv::kMaxTreeDepth;  // depths 0 to 7; the node at 8 is the current one

struct NodeCacheSlot {
  std::uint16_t block = 0;  // 0: free
  std::uint16_t dirty = 0;  // nonzero: the buffer differs from the file
  std::int16_t age = 0;     // fetches of other blocks since it was stored
  std::uint8_t* buffer = nullptr;
};

struct IndexHandle {
  bool readOnly = false;  // opened to look only: nothing is ever written
  std::uint16_t root = 0;
  std::uint16_t keyLength = 0;
  std::uint16_t headerWord4 = 0;
  platform::UniqueFd file;      // closed when the handle is released
  std::uint16_t keptBlock = 0;  // block 3 after open; 0: none held
  std::uint8_t keptBuffer[inv::kBlockSize] = {};
  std::uint16_t depth = 0;  // internal levels the last search descended
  std::uint16_t path[kPathDepths] = {};
  std::uint16_t currentBlock = 0;
  std::uint16_t currentIndex = 0;        // 1-based; 0 before the first entry
  std::uint8_t* currentEntry = nullptr;  // inside currentNode
  NodeCacheSlot cache[kNodeCacheSlots];
  std::uint8_t currentNode[inv::kBlockSize] = {};
};

struct DataHandle {
  bool readOnly = false;          // opened to look only: nothing is ever written
  platform::UniqueFd file;        // closed when the handle is released
  std::uint16_t recordBlock = 0;  // block held in recordBuffer: 3 after open; 0 none
  std::uint8_t recordBuffer[inv::kBlockSize] = {};
  std::uint16_t recordLength = 0;  // 2 * k + 3
  std::uint16_t secondBlock = 0;
  std::uint16_t secondFlag = 0;  // nonzero: written back at close
  std::uint8_t secondBuffer[inv::kBlockSize] = {};
};

// How a file is opened. ReadOnly is for looking without changing anything (a
// plan of what an update would do): the file is opened for reading only, the
// open mark is neither looked at nor set, and the close writes nothing.
enum class InvAccess { ReadWrite, ReadOnly };

// Files are named relative to the current working directory, matched without
// regard to case; trailing blanks of the name are dropped. Neither open
// creates a file. An open that fails after it set the open mark puts the
// header back as it found it.
IndexHandle* OpenIndexFile(const char* name, InvAccess access = InvAccess::ReadWrite);
// Writes block 3 and every dirty cached node, then clears the open mark.
// When a dirty node cannot be written (error 6) the others are still written
// and the open mark stays set. The handle is gone afterwards in every case.
std::uint16_t CloseIndexFile(IndexHandle* handle);
DataHandle* OpenDataFile(const char* name, InvAccess access = InvAccess::ReadWrite);
// The handle is gone afterwards in every case.
std::uint16_t CloseDataFile(DataHandle* handle);

// Whole-block transfers of 256 bytes. A write that touches the block a data
// handle (or the index handle's block 3) holds also updates the held copy, so
// the close never writes older content over it.
std::uint16_t ReadDataBlock(DataHandle* handle, std::uint16_t block, std::uint8_t* buffer);
std::uint16_t WriteDataBlock(DataHandle* handle, std::uint16_t block, const std::uint8_t* buffer);
std::uint16_t ReadIndexBlock(std::uint16_t block, std::uint8_t* buffer);
std::uint16_t WriteIndexBlock(std::uint16_t block, const std::uint8_t* buffer);

// Makes a node current: from the cache when it is there, else from the file
// (and then cached clean).
std::uint16_t FetchNode(std::uint16_t block);
// Puts the current node into the cache with the given dirty flag, evicting
// the oldest slot (writing it first when dirty) when none is free.
std::uint16_t StoreNode(std::uint16_t dirty);

// The current index handle (null when none).
IndexHandle* CurrentIndexHandle();
void MakeCurrentIndexHandle(IndexHandle* handle);

// Counters of the block transfers, for benchmarks and tests. `events`, when
// set, also receives every transfer and every node fetch and store.
struct InvBlockEvent {
  enum Kind : std::uint8_t {
    IndexRead,
    IndexWrite,
    DataRead,
    DataWrite,
    Fetch,
    StoreClean,
    StoreDirty
  };
  Kind kind;
  std::uint16_t block;
};
struct InvBlockStats {
  std::uint64_t indexReads = 0;
  std::uint64_t indexWrites = 0;
  std::uint64_t dataReads = 0;
  std::uint64_t dataWrites = 0;
  std::vector<InvBlockEvent>* events = nullptr;
};
InvBlockStats& BlockStats();

}  // namespace vexilo
