// The INV-R index search and entry update over the current node of the
// current index handle. Every entry access is checked against the node's
// capacity, and every walk is bounded, so a corrupted index gives error 3.
#include "invdb/inv_index.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vexilo {

namespace {

using inv::kBlockSize;
using inv::kNodeEntriesOffset;

// No leaf chain can be longer than the number of block numbers; a walk that
// moves more often than that has met a loop.
constexpr long kMaxLeafMoves = 65535;

// The compared key length: the key length taken as a signed 16-bit number,
// limited to 1 to 32.
std::uint16_t CompareLength(std::uint16_t keyLength) {
  const auto length = static_cast<std::int16_t>(keyLength);
  if (length < 1) return 1;
  if (length > 32) return 32;
  return keyLength;
}

std::size_t Stride(const IndexHandle* handle) { return inv::EntrySize(handle->keyLength); }

// Entries a node can hold such that each one, read with the compared length
// or the key length, lies inside the block.
std::size_t Capacity(const IndexHandle* handle) {
  const std::size_t widest =
      std::max(Stride(handle), inv::EntrySize(CompareLength(handle->keyLength)));
  return (kBlockSize - kNodeEntriesOffset) / widest;
}

bool CountFits(const IndexHandle* handle) {
  return inv::NodeCount(handle->currentNode) <= Capacity(handle);
}

std::uint8_t* EntryAt(IndexHandle* handle, std::size_t index) {
  return handle->currentNode + kNodeEntriesOffset + (index - 1) * Stride(handle);
}

void SetPosition(IndexHandle* handle, std::size_t index) {
  handle->currentIndex = static_cast<std::uint16_t>(index);
  handle->currentEntry =
      index >= 1 ? EntryAt(handle, index) : handle->currentNode + kNodeEntriesOffset;
}

void RecordPath(IndexHandle* handle) {
  // Depth 8 has no path entry: the current block holds it.
  if (handle->depth < kPathDepths) handle->path[handle->depth] = handle->currentBlock;
}

std::uint16_t Fail() {
  InvErrorCode = kInvTransferFailed;
  return 0;
}

// SearchNode on the current node; `corrupt` tells a count beyond the node's
// capacity (error 3) from a plain miss.
std::uint16_t SearchCurrent(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
                            std::uint8_t* tag, bool& corrupt) {
  corrupt = false;
  const std::uint16_t length = CompareLength(handle->keyLength);
  if (length != handle->keyLength) {
    std::printf("\nkey size error (insert): %d  %d", static_cast<int>(handle->keyLength),
                static_cast<int>(length));
  }
  *tag = 0;
  *pointer = 0;
  const std::size_t count = inv::NodeCount(handle->currentNode);
  if (!CountFits(handle)) {
    SetPosition(handle, 0);
    corrupt = true;
    Fail();
    return 0;
  }
  if (count == 0) {
    SetPosition(handle, 0);
    return 0;
  }
  std::size_t index = 1;
  int difference = 1;
  while (index <= count) {
    difference = CompareKeys(key, EntryAt(handle, index), length);
    if (difference <= 0) break;
    ++index;
  }
  const bool equal = index <= count && difference == 0;
  if (!equal && index > 1) --index;
  SetPosition(handle, index);
  *tag = handle->currentEntry[length];
  *pointer = inv::GetU16(handle->currentEntry + length + 1);
  return equal ? 1 : 0;
}

// Modes 1 and 2: from the root down to a leaf, which becomes the current node.
bool Descend(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
             std::uint8_t* tag) {
  handle->depth = 0;
  std::uint16_t block = handle->root;
  for (;;) {
    if (!FetchNode(block)) return Fail();
    RecordPath(handle);
    if (inv::NodeIsLeaf(handle->currentNode)) return true;
    bool corrupt = false;
    SearchCurrent(handle, key, pointer, tag, corrupt);
    if (corrupt) return false;
    block = *pointer;
    ++handle->depth;
    if (handle->depth > inv::kMaxTreeDepth) return Fail();  // no leaf within 9 levels
  }
}

// Reports the current entry: its key into the key buffer, its tag and pointer.
void ReportCurrent(IndexHandle* handle, std::uint8_t* key, std::uint16_t* pointer,
                   std::uint8_t* tag) {
  const std::uint16_t length = CompareLength(handle->keyLength);
  CopyBytes(handle->currentEntry, key, handle->keyLength);
  *tag = handle->currentEntry[length];
  *pointer = inv::GetU16(handle->currentEntry + length + 1);
  RecordPath(handle);
}

// Makes the leaf `block` current for a step along the chain.
bool StepToLeaf(IndexHandle* handle, std::uint16_t block, long& moves) {
  if (++moves > kMaxLeafMoves) return Fail();
  if (!FetchNode(block)) return Fail();
  if (!inv::NodeIsLeaf(handle->currentNode) || !CountFits(handle)) return Fail();
  return true;
}

// One entry along the leaf chain from the current position, over empty
// leaves: 1 when it moved; 0 at either end of the chain (error 0, the
// position left past that end) or on a damaged leaf (error 3).
std::uint16_t MoveOne(IndexHandle* handle, bool forward, long& moves) {
  if (!CountFits(handle)) return Fail();
  if (forward) {
    std::size_t index = static_cast<std::size_t>(handle->currentIndex) + 1;
    while (index > inv::NodeCount(handle->currentNode)) {
      const std::uint16_t next = inv::NodeNext(handle->currentNode);
      if (next == 0) {
        handle->currentIndex = static_cast<std::uint16_t>(inv::NodeCount(handle->currentNode) + 1);
        handle->currentEntry = handle->currentNode + kNodeEntriesOffset;
        return 0;
      }
      if (!StepToLeaf(handle, next, moves)) return 0;
      index = 1;
    }
    SetPosition(handle, index);
    return 1;
  }
  std::size_t index = std::min<std::size_t>(
      handle->currentIndex, static_cast<std::size_t>(inv::NodeCount(handle->currentNode)) + 1);
  while (index <= 1) {
    const std::uint16_t previous = inv::NodePrevious(handle->currentNode);
    if (previous == 0) {
      SetPosition(handle, 0);
      return 0;
    }
    if (!StepToLeaf(handle, previous, moves)) return 0;
    index = static_cast<std::size_t>(inv::NodeCount(handle->currentNode)) + 1;
  }
  SetPosition(handle, index - 1);
  return 1;
}

// Modes 3 and 4: the next or previous live entry from the current position.
std::uint16_t StepToLive(IndexHandle* handle, bool forward, std::uint8_t* key,
                         std::uint16_t* pointer, std::uint8_t* tag) {
  long moves = 0;
  for (;;) {
    if (!MoveOne(handle, forward, moves)) return 0;
    ReportCurrent(handle, key, pointer, tag);
    if (*tag != inv::kDeletedTag) return 1;
  }
}

// The current entry against the key: below (< 0), equal (0) or above (> 0).
int CurrentAgainst(const IndexHandle* handle, const std::uint8_t* key) {
  return CompareKeys(handle->currentEntry, key, CompareLength(handle->keyLength));
}

bool CurrentDeleted(const IndexHandle* handle) {
  return handle->currentEntry[CompareLength(handle->keyLength)] == inv::kDeletedTag;
}

// Reports the current entry, which is the live one with the key.
std::uint16_t ReportFound(IndexHandle* handle, std::uint16_t* pointer, std::uint8_t* tag) {
  const std::uint16_t length = CompareLength(handle->keyLength);
  *tag = handle->currentEntry[length];
  *pointer = inv::GetU16(handle->currentEntry + length + 1);
  RecordPath(handle);
  return 1;
}

// Whether the first live entry from the current one on (from the next one
// with `fromNext`) holds the key; 1 with the position on it when it does.
// Deleted entries are stepped over only while they are not above the key:
// along a chain in ascending key order, every live entry beyond one above the
// key is above it too.
std::uint16_t FindLiveForward(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
                              std::uint8_t* tag, bool fromNext, long& moves) {
  if (fromNext && !MoveOne(handle, true, moves)) return 0;
  while (CurrentDeleted(handle) && CurrentAgainst(handle, key) <= 0) {
    if (!MoveOne(handle, true, moves)) return 0;
  }
  if (CurrentDeleted(handle) || CurrentAgainst(handle, key) != 0) return 0;
  return ReportFound(handle, pointer, tag);
}

// The mirror: whether the last live entry from the current one back (from
// the previous one with `fromPrevious`) holds the key, stepping back only
// over deleted entries not below the key.
std::uint16_t FindLiveBackward(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
                               std::uint8_t* tag, bool fromPrevious, long& moves) {
  if (fromPrevious && !MoveOne(handle, false, moves)) return 0;
  while (CurrentDeleted(handle) && CurrentAgainst(handle, key) >= 0) {
    if (!MoveOne(handle, false, moves)) return 0;
  }
  if (CurrentDeleted(handle) || CurrentAgainst(handle, key) != 0) return 0;
  return ReportFound(handle, pointer, tag);
}

std::uint16_t FindEqual(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
                        std::uint8_t* tag) {
  if (!Descend(handle, key, pointer, tag)) return 0;
  bool corrupt = false;
  const std::uint16_t found = SearchCurrent(handle, key, pointer, tag, corrupt);
  return found == 1 && !corrupt && *tag != inv::kDeletedTag ? 1 : 0;
}

}  // namespace

std::int16_t CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n) {
  for (std::uint16_t i = 0; i < n; ++i) {
    const int difference = static_cast<int>(a[i]) - static_cast<int>(b[i]);
    if (difference != 0) return static_cast<std::int16_t>(difference);
  }
  return 0;
}

void CopyBytes(const std::uint8_t* source, std::uint8_t* destination, std::uint16_t length) {
  if (length > 0) std::memmove(destination, source, length);
}

std::uint16_t SearchNode(const std::uint8_t* key, std::uint16_t* pointer, std::uint8_t* tag) {
  IndexHandle* handle = CurrentIndexHandle();
  if (!handle) return Fail();
  bool corrupt = false;
  return SearchCurrent(handle, key, pointer, tag, corrupt);
}

std::uint16_t FindKey(IndexHandle* handle, std::uint16_t mode, std::uint8_t* key,
                      std::uint16_t* pointer, std::uint8_t* tag) {
  MakeCurrentIndexHandle(handle);
  InvErrorCode = kInvOk;
  if (mode < FIND_EQUAL || mode > FIND_PREVIOUS) {
    InvErrorCode = kInvBadMode;
    return 0;
  }
  if (!handle) return Fail();
  std::uint16_t pointerOut = 0;
  std::uint8_t tagOut = 0;
  if (!pointer) pointer = &pointerOut;
  if (!tag) tag = &tagOut;

  switch (mode) {
    case FIND_EQUAL:
      return FindEqual(handle, key, pointer, tag);
    case FIND_AT_OR_BEFORE: {
      if (!Descend(handle, key, pointer, tag)) return 0;
      bool corrupt = false;
      SearchCurrent(handle, key, pointer, tag, corrupt);
      if (corrupt) return 0;
      // An empty leaf has no entry to report: look before it, as for a
      // deleted one.
      if (handle->currentIndex >= 1 && *tag != inv::kDeletedTag) {
        CopyBytes(handle->currentEntry, key, handle->keyLength);
        return 1;
      }
      return StepToLive(handle, false, key, pointer, tag);
    }
    case FIND_NEXT:
      return StepToLive(handle, true, key, pointer, tag);
    default:
      return StepToLive(handle, false, key, pointer, tag);
  }
}

// The two-step lookup reports the chosen entry when it is live and holds the
// key; else, when the chosen entry is deleted (or the leaf is empty), the
// nearest live entry before it if that holds the key; else the first live
// entry after the position it stopped at, which is the first live entry after
// the chosen one. With the keys in ascending order along the chain, each of
// those holds the key only if the entries between it and the chosen one are
// deleted and lie between them in key order, which bounds both walks below
// by the key's place in the order instead of by the length of a deleted run.
std::uint16_t FindLiveKey(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
                          std::uint8_t* tag) {
  MakeCurrentIndexHandle(handle);
  InvErrorCode = kInvOk;
  if (!handle) return Fail();
  std::uint16_t pointerOut = 0;
  std::uint8_t tagOut = 0;
  if (!pointer) pointer = &pointerOut;
  if (!tag) tag = &tagOut;
  if (!Descend(handle, key, pointer, tag)) return 0;
  bool corrupt = false;
  SearchCurrent(handle, key, pointer, tag, corrupt);
  if (corrupt) return 0;

  long moves = 0;
  const bool chosen = handle->currentIndex >= 1;  // no entry in an empty leaf
  if (chosen && !CurrentDeleted(handle)) {
    const int order = CurrentAgainst(handle, key);
    if (order == 0) return ReportFound(handle, pointer, tag);
    // Above the key: so is every entry after it.
    if (order > 0) return 0;
    return FindLiveForward(handle, key, pointer, tag, /*fromNext=*/true, moves);
  }

  const std::uint16_t startBlock = handle->currentBlock;
  const std::uint16_t startIndex = handle->currentIndex;
  if (FindLiveBackward(handle, key, pointer, tag, /*fromPrevious=*/!chosen, moves)) return 1;
  if (InvErrorCode != kInvOk) return 0;
  // Forward from where the descent stopped.
  if (handle->currentBlock != startBlock && !StepToLeaf(handle, startBlock, moves)) return 0;
  SetPosition(handle, startIndex);
  return FindLiveForward(handle, key, pointer, tag, /*fromNext=*/!chosen, moves);
}

std::uint16_t UpdateEntry(IndexHandle* handle, const std::uint8_t* key, std::uint16_t pointer,
                          std::uint8_t tag) {
  MakeCurrentIndexHandle(handle);
  InvErrorCode = kInvOk;
  if (!handle) return Fail();
  std::uint16_t oldPointer = 0;
  std::uint8_t oldTag = 0;
  if (!FindEqual(handle, key, &oldPointer, &oldTag)) return 0;
  // A write-back of an evicted node failed during the search.
  if (InvErrorCode != kInvOk) return 0;
  const std::uint16_t length = CompareLength(handle->keyLength);
  handle->currentEntry[length] = tag;
  inv::PutU16(handle->currentEntry + length + 1, pointer);
  return StoreNode(1);
}

std::uint16_t DeleteKey(IndexHandle* handle, const std::uint8_t* key) {
  return UpdateEntry(handle, key, 0, inv::kDeletedTag);
}

std::uint16_t UpdateCurrentEntry(IndexHandle* handle, std::uint16_t pointer, std::uint8_t tag) {
  MakeCurrentIndexHandle(handle);
  InvErrorCode = kInvOk;
  if (!handle) return Fail();
  const std::size_t count = inv::NodeCount(handle->currentNode);
  if (!CountFits(handle) || handle->currentIndex < 1 || handle->currentIndex > count) return 0;
  std::uint8_t* entry = EntryAt(handle, handle->currentIndex);
  const std::uint16_t length = CompareLength(handle->keyLength);
  if (entry[length] == inv::kDeletedTag) return 0;
  entry[length] = tag;
  inv::PutU16(entry + length + 1, pointer);
  return StoreNode(1);
}

std::uint16_t DeleteCurrentEntry(IndexHandle* handle) {
  return UpdateCurrentEntry(handle, 0, inv::kDeletedTag);
}

}  // namespace vexilo
