// The INV-R B-tree index: finding keys, stepping through the leaves in key
// order, and changing an entry's tag and pointer (which is how a key is
// deleted: the entry stays, tagged 255). Nothing here inserts, splits or
// frees; the index is read and updated in place.
//
// Descent rule: an internal entry's key is a separator. A key descends under
// the last entry whose key is <= it (or under the first entry when it is below
// them all), so a key lying under a separator above its child's first key is
// not found by the descent; FIND_AT_OR_BEFORE followed by FIND_NEXT reaches
// it from the leaf before, and so does FindLiveKey.
//
// A structure that cannot be valid (an entry count beyond a node's capacity,
// a child or leaf link to block 0 or past the end of the file, a leaf chain
// through an internal node or one that loops, a tree deeper than 9 levels)
// fails with error 3; the search never reads outside a node.
#pragma once

#include <cstdint>

#include "invdb/inv_file.h"

namespace vexilo {

inline constexpr std::uint16_t FIND_EQUAL = 1;
inline constexpr std::uint16_t FIND_AT_OR_BEFORE = 2;
inline constexpr std::uint16_t FIND_NEXT = 3;
inline constexpr std::uint16_t FIND_PREVIOUS = 4;

// The first difference of two byte strings as unsigned bytes (-255 to 255),
// 0 when the first n bytes are equal.
std::int16_t CompareKeys(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n);
void CopyBytes(const std::uint8_t* source, std::uint8_t* destination, std::uint16_t length);

// Searches the current node of the current handle: 1 when an entry's key
// equals `key`; either way the position and the outputs hold the chosen entry
// (the equal one, else the last one below the key, else the first).
std::uint16_t SearchNode(const std::uint8_t* key, std::uint16_t* pointer, std::uint8_t* tag);

// Modes 1 to 4. `key` holds the key length's bytes; modes 2 to 4 overwrite it
// with the key of the entry reported. 1 when an entry is reported; 0 for not
// found (InvErrorCode 0) or failure (InvErrorCode set).
std::uint16_t FindKey(IndexHandle* handle, std::uint16_t mode, std::uint8_t* key,
                      std::uint16_t* pointer, std::uint8_t* tag);

// The live entry FIND_AT_OR_BEFORE followed by FIND_NEXT (when the first
// does not report `key` itself) would report with `key`, reached through key
// order instead of by walking to the nearest live entries: from the entry the
// descent chooses, only the deleted entries whose keys lie between it and
// `key` (or equal it) are stepped over, so a lookup costs the tree path and
// at most a neighbouring leaf, however long the runs of deleted entries
// around the key. The outcome is that of the two-step lookup on any index
// whose leaf chain is in ascending key order (equal keys allowed). 1 with the
// position on the entry and its pointer and tag in the outputs; 0 for not
// found (InvErrorCode 0) or failure (InvErrorCode set). The key buffer is
// only read.
std::uint16_t FindLiveKey(IndexHandle* handle, const std::uint8_t* key, std::uint16_t* pointer,
                          std::uint8_t* tag);

// Changes the live entry that FIND_EQUAL finds for `key`; 1 when changed.
std::uint16_t UpdateEntry(IndexHandle* handle, const std::uint8_t* key, std::uint16_t pointer,
                          std::uint8_t tag);
// UpdateEntry with pointer 0 and tag 255.
std::uint16_t DeleteKey(IndexHandle* handle, const std::uint8_t* key);

// Changes the live entry the last search or step reported, wherever the
// search reached it (also by stepping forward from the leaf the descent
// ended in). 0 when there is no such entry (error 0) or the changed node
// could not be cached (error 3).
std::uint16_t UpdateCurrentEntry(IndexHandle* handle, std::uint16_t pointer, std::uint8_t tag);
std::uint16_t DeleteCurrentEntry(IndexHandle* handle);

}  // namespace vexilo
