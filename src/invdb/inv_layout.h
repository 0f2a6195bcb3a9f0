// The on-disk layout of the INV-R inventory database: the data file "INV-R"
// and its B-tree index "INV-R.XXX". The block layer, the index search, the
// recipe-explosion update and the invdb tool all read and write the files
// through these offsets and helpers; nothing casts a struct over a block.
//
// Both files are sequences of 256-byte blocks addressed by a 16-bit number n
// (1 to 65535); block n starts at byte (n - 1) * 128, so neighbouring numbers
// overlap by half a block and only blocks whose numbers differ by 2 or more
// are disjoint. Block 0 has no position. Integers are little-endian.
//
// Index header (index block 1):
//   offset  width  meaning
//     0     u16    block number of the root node
//     2     u16    key length in bytes (the search supports 1 to 32)
//     4     u16    carried in the handle, not interpreted
//     6     u16    not interpreted
//     8     u16    open mark: 1 while a program has the file open, 0 after a clean close
//    10-255        not interpreted
// Index block 3 is kept by the handle from open to close; not interpreted.
//
// Tree node (one index block):
//   offset  width  meaning
//     0     u8     kind: 0 internal node, anything else a leaf
//     1     u16    leaf: next leaf in key order, 0 for the last
//     3     u16    leaf: previous leaf, 0 for the first
//     5     u8     number of entries
//     6     ...    the entries, packed, ascending by key
//
// Node entry (key length + 3 bytes):
//   offset  width       meaning
//     0     key length  key, compared as unsigned bytes from the first
//     L     u8          tag: 255 marks a deleted entry
//     L+1   u16         leaf: item block in the data file; internal node: child node
//
// Tree: the root (depth 0) down to the leaves, all at one depth of at most 8
// (kMaxTreeDepth): nine levels at most.
//
// Data header (data block 1):
//   offset  width  meaning
//     0-5          not interpreted
//     6     u16    k: the handle's record length is 2 * k + 3
//     8     u16    open mark, as in the index header
//    10-255        not interpreted
// Data block 3 is kept by the handle from open to close; item blocks are the
// numbers the leaf entries give, and only their byte 0 is ever written (0
// when the item is deleted).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_order.h"

namespace vexilo::inv {

using vexilo::GetU16;
using vexilo::PutU16;

inline constexpr std::size_t kBlockSize = 256;
inline constexpr std::int64_t kBlockStep = 128;

inline constexpr std::uint16_t kHeaderBlock = 1;
inline constexpr std::uint16_t kKeptBlock = 3;       // block 3 of either file
inline constexpr std::uint16_t kFirstFreeBlock = 5;  // the first block clear of blocks 1 and 3

// Index header offsets.
inline constexpr std::size_t kIndexRootOffset = 0;
inline constexpr std::size_t kIndexKeyLengthOffset = 2;
inline constexpr std::size_t kIndexWord4Offset = 4;
inline constexpr std::size_t kOpenMarkOffset = 8;  // both headers

// Data header offsets.
inline constexpr std::size_t kDataRecordWordOffset = 6;

// Node offsets.
inline constexpr std::size_t kNodeKindOffset = 0;
inline constexpr std::size_t kNodeNextOffset = 1;
inline constexpr std::size_t kNodePreviousOffset = 3;
inline constexpr std::size_t kNodeCountOffset = 5;
inline constexpr std::size_t kNodeEntriesOffset = 6;

inline constexpr std::uint8_t kInternalNode = 0;
inline constexpr std::uint8_t kLeafNode = 1;
inline constexpr std::uint8_t kDeletedTag = 255;

inline constexpr std::uint8_t kItemDeletedByte = 0;  // byte 0 of a deleted item

// Tree depth: the root lies at depth 0 and every leaf at the same depth, at
// most 8, so a tree has at most 9 levels. A search that has not reached a
// leaf by depth 8 is looking at a damaged tree.
inline constexpr int kMaxTreeDepth = 8;
inline constexpr int kMaxTreeLevels = kMaxTreeDepth + 1;

// The key length the recipe-explosion files carry.
inline constexpr std::uint16_t kExplosionKeyLength = 22;

// Byte offset of block n; block 0 has none (negative).
inline std::int64_t BlockOffset(std::uint16_t block) {
  return (static_cast<std::int64_t>(block) - 1) * kBlockStep;
}

// True when the 256-byte blocks a and b share bytes.
inline bool BlocksOverlap(std::uint16_t a, std::uint16_t b) { return a + 1 >= b && b + 1 >= a; }

// Entry size and node capacity for a key length.
inline std::size_t EntrySize(std::size_t keyLength) { return keyLength + 3; }
inline std::size_t NodeCapacity(std::size_t keyLength) {
  const std::size_t capacity = (kBlockSize - kNodeEntriesOffset) / EntrySize(keyLength);
  return capacity > 255 ? 255 : capacity;
}
// Offset of the 1-based entry `index` in a node.
inline std::size_t EntryOffset(std::size_t index, std::size_t keyLength) {
  return kNodeEntriesOffset + (index - 1) * EntrySize(keyLength);
}

// Reading a node block.
inline bool NodeIsLeaf(const std::uint8_t* node) { return node[kNodeKindOffset] != kInternalNode; }
inline std::uint16_t NodeNext(const std::uint8_t* node) { return GetU16(node + kNodeNextOffset); }
inline std::uint16_t NodePrevious(const std::uint8_t* node) {
  return GetU16(node + kNodePreviousOffset);
}
inline std::uint8_t NodeCount(const std::uint8_t* node) { return node[kNodeCountOffset]; }
inline std::uint8_t EntryTag(const std::uint8_t* entry, std::size_t keyLength) {
  return entry[keyLength];
}
inline std::uint16_t EntryPointer(const std::uint8_t* entry, std::size_t keyLength) {
  return GetU16(entry + keyLength + 1);
}

// Writing a node block.
inline void SetNodeHead(std::uint8_t* node, bool leaf, std::uint16_t next, std::uint16_t previous,
                        std::uint8_t count) {
  node[kNodeKindOffset] = leaf ? kLeafNode : kInternalNode;
  PutU16(node + kNodeNextOffset, next);
  PutU16(node + kNodePreviousOffset, previous);
  node[kNodeCountOffset] = count;
}
inline void SetEntryTagPointer(std::uint8_t* entry, std::size_t keyLength, std::uint8_t tag,
                               std::uint16_t pointer) {
  entry[keyLength] = tag;
  PutU16(entry + keyLength + 1, pointer);
}

}  // namespace vexilo::inv
