// Listing and checking INV-R databases from their bytes. Every block access is
// bounds-checked, every walk is bounded, so damaged files give problems, never
// a crash or a loop.
#include "inv_check.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "inv_build.h"
#include "invdb/inv_layout.h"
#include "platform/paths.h"

namespace vexilo::inv {

namespace {

// Caps the stored problem texts only. Problem keeps counting past it, and Finish adds one "... and
// N more problems" line, so a badly damaged file still gives a short report.
constexpr std::size_t kMaxProblemsListed = 100;

// A read-only view over a whole file's bytes, held by reference, so the string passed in must
// outlive it. Block returns nullptr for block 0 and for any block that does not lie wholly inside
// the bytes, so callers test the pointer instead of lengths.
struct Image {
  const std::string& bytes;
  const std::uint8_t* Block(std::uint16_t block) const {
    if (block == 0) return nullptr;
    // The offset and the sum are taken in 64 bits, so no block number up to 65535 can wrap the
    // comparison.
    const std::int64_t offset = BlockOffset(block);
    if (offset + static_cast<std::int64_t>(kBlockSize) > static_cast<std::int64_t>(bytes.size()))
      return nullptr;
    return reinterpret_cast<const std::uint8_t*>(bytes.data()) + offset;
  }
};

// Copies the key of the 1-based entry `index`. It does no bounds check of its own; every caller
// first checks the node's count against NodeCapacity, so the copy stays inside the block.
std::string KeyAt(const std::uint8_t* node, std::size_t index, std::size_t keyLength) {
  return std::string(reinterpret_cast<const char*>(node + EntryOffset(index, keyLength)),
                     keyLength);
}

// Puts the key in double quotes, with binary bytes written as \xHH by PrintableKey, the form
// `invdb show` reads back.
std::string Quoted(const std::string& key) {
  std::string quoted(1, '"');
  quoted += PrintableKey(key);
  quoted += '"';
  return quoted;
}

// The entry a descent takes in a node: the last whose key is <= key, else the
// first (1-based); 0 for an empty node.
std::size_t ChooseEntry(const std::uint8_t* node, const std::string& key, std::size_t keyLength) {
  // The early break relies on the node's keys ascending. With keys "B","D","F": searching "E"
  // gives 2, "G" gives 3, and "A" gives 1, because a key below every entry still descends through
  // the first.
  const std::size_t count = NodeCount(node);
  std::size_t chosen = count > 0 ? 1 : 0;
  for (std::size_t i = 1; i <= count; ++i) {
    if (KeyAt(node, i, keyLength) <= key)
      chosen = i;
    else
      break;
  }
  return chosen;
}

// The path of the file `name` in `directory`, named without regard to case;
// as written when there is none (its read then fails with that name).
std::string FindFileIgnoringCase(const std::string& directory, const std::string& name) {
  // An empty directory means the current one.
  const std::string base = directory.empty() ? std::string(".") : directory;
  const std::optional<std::string> entry = platform::FindEntryIgnoringCase(base, name);
  // When no entry matches, the name is used as written, so ReadFile's error names the file that
  // was expected.
  return base + "/" + (entry ? *entry : name);
}

// Reads the whole file in binary. Only bad() counts as a failure, so an empty file reads as zero
// bytes and is reported later as too short.
bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  bytes = content.str();
  return true;
}

// Single-use: construct it, call Run once. Each check leaves its results in the members for the
// checks after it.
class Checker {
 public:
  Checker(const std::string& index, const std::string& data) : index_{index}, data_{data} {}

  // The order matters. CheckHeaders sets keyLength_, root_ and capacity_ for everything else. Walk
  // fills seen_, leafOrder_ and leafDepths_. Flatten needs leafOrder_, and the key, item and
  // lookup checks need flat_ and flatStart_. Lookups are skipped after any structure problem,
  // because their descent assumes a sound tree.
  CheckReport Run() {
    if (!CheckHeaders()) return Finish();
    Walk(root_, 0);
    report_.leaves = leafOrder_.size();
    CheckDepths();
    CheckNodeOverlap();
    CheckLeafChain();
    Flatten();
    CheckKeyOrder();
    CheckItems();
    if (structureSound_) {
      CheckLookups();
    } else {
      report_.notes.push_back("lookups not checked: the tree structure is damaged");
    }
    return Finish();
  }

 private:
  // `leaf` is the leaf's position in leafOrder_, not its block number.
  struct FlatEntry {
    std::string key;
    std::uint8_t tag;
    std::uint16_t pointer;
    std::uint16_t leaf;
  };

  // Counts every problem but stores only the first kMaxProblemsListed texts.
  void Problem(const std::string& text) {
    ++problemCount_;
    if (report_.problems.size() < kMaxProblemsListed) report_.problems.push_back(text);
  }
  // Also clears structureSound_, which turns off CheckLookups. Item problems use plain Problem
  // because they do not affect a descent.
  void StructureProblem(const std::string& text) {
    structureSound_ = false;
    Problem(text);
  }

  // For example, 130 problems give 100 texts plus "... and 30 more problems".
  CheckReport Finish() {
    if (problemCount_ > report_.problems.size()) {
      report_.problems.push_back(
          "... and " + std::to_string(problemCount_ - report_.problems.size()) + " more problems");
    }
    return report_;
  }

  // Returns false only when the index header is missing or the key length is out of range. Those
  // stop the walk; data-file problems are recorded and the tree is still walked.
  bool CheckHeaders() {
    const std::uint8_t* header = index_.Block(kHeaderBlock);
    if (!header) {
      Problem("the index file is shorter than its header (" + std::to_string(index_.bytes.size()) +
              " bytes)");
      return false;
    }
    keyLength_ = GetU16(header + kIndexKeyLengthOffset);
    report_.keyLength = keyLength_;
    root_ = GetU16(header + kIndexRootOffset);
    // A nonzero mark is reported with its value.
    if (const std::uint16_t mark = GetU16(header + kOpenMarkOffset)) {
      Problem("index open mark is " + std::to_string(mark) + ": not closed cleanly");
    }
    if (!index_.Block(kKeptBlock)) Problem("index block 3 is missing (the file is too short)");

    const std::uint8_t* dataHeader = data_.Block(kHeaderBlock);
    if (!dataHeader) {
      Problem("the data file is shorter than its header (" + std::to_string(data_.bytes.size()) +
              " bytes)");
    } else {
      if (const std::uint16_t mark = GetU16(dataHeader + kOpenMarkOffset)) {
        Problem("data open mark is " + std::to_string(mark) + ": not closed cleanly");
      }
      if (!data_.Block(kKeptBlock)) Problem("data block 3 is missing (the file is too short)");
    }

    // Every offset below depends on the key length, so a length outside 1 to 32 ends the check
    // before any node is read.
    if (keyLength_ < 1 || keyLength_ > 32) {
      Problem("key length " + std::to_string(keyLength_) + " is outside 1 to 32");
      return false;
    }
    // A note, not a problem: such a database is still valid here.
    if (keyLength_ != kExplosionKeyLength) {
      report_.notes.push_back(
          "key length " + std::to_string(keyLength_) +
          ": the recipe-explosion update refuses an index whose keys are not 22 bytes");
    }
    capacity_ = NodeCapacity(keyLength_);
    return true;
  }

  // Depth-first, entries in order, so leafOrder_ receives the leaves in key order. The depth limit
  // and seen_ bound the recursion on damaged files.
  void Walk(std::uint16_t block, int depth) {
    const std::string name = "node " + std::to_string(block);
    if (depth > kMaxTreeDepth) {
      StructureProblem(name + " lies at depth " + std::to_string(depth) +
                       ": the tree is deeper than 9 levels");
      return;
    }
    if (block == 0) {
      StructureProblem(depth == 0 ? "the root is block 0" : "a child pointer is block 0");
      return;
    }
    const std::uint8_t* node = index_.Block(block);
    if (!node) {
      StructureProblem(name + " lies outside the index file");
      return;
    }
    // Reported, but the node is still walked.
    if (block < kFirstFreeBlock) StructureProblem(name + " overlaps the index header or block 3");
    // seen_ is updated before descending, so a pointer back to an ancestor stops here instead of
    // looping.
    if (!seen_.insert(block).second) {
      StructureProblem(name + " is reached twice (a shared node or a cycle)");
      return;
    }
    // Depth counts from 0 at the root, so a root that is a leaf gives 1 level.
    report_.levels = std::max(report_.levels, depth + 1);
    const std::size_t count = NodeCount(node);
    // Returns before reading keys, since entries past the capacity would lie outside the block.
    if (count > capacity_) {
      StructureProblem(name + " holds " + std::to_string(count) + " entries, more than the " +
                       std::to_string(capacity_) + " that fit");
      return;
    }
    // Keys must rise strictly: equal neighbours are reported too.
    for (std::size_t i = 2; i <= count; ++i) {
      if (!(KeyAt(node, i - 1, keyLength_) < KeyAt(node, i, keyLength_))) {
        StructureProblem(name + ": keys out of order at entry " + std::to_string(i) + " " +
                         Quoted(KeyAt(node, i, keyLength_)));
      }
    }
    if (NodeIsLeaf(node)) {
      leafOrder_.push_back(block);
      leafDepths_.insert(depth);
      return;
    }
    ++report_.internalNodes;
    // An internal node with no entries has no child to walk.
    if (count == 0) {
      StructureProblem("internal " + name + " has no entries");
      return;
    }
    for (std::size_t i = 1; i <= count; ++i) {
      const std::uint8_t* entry = node + EntryOffset(i, keyLength_);
      Walk(EntryPointer(entry, keyLength_), depth + 1);
    }
  }

  // For example, leaves at depths {2, 3} give "2 to 3".
  void CheckDepths() {
    if (leafDepths_.size() > 1) {
      StructureProblem("leaves lie at different depths (" + std::to_string(*leafDepths_.begin()) +
                       " to " + std::to_string(*leafDepths_.rbegin()) + ")");
    }
  }

  // seen_ is ordered, so each reached block is compared only with the next lower one.
  void CheckNodeOverlap() {
    std::uint16_t previous = 0;
    for (std::uint16_t block : seen_) {
      if (previous != 0 && BlocksOverlap(previous, block)) {
        StructureProblem("nodes " + std::to_string(previous) + " and " + std::to_string(block) +
                         " overlap");
      }
      previous = block;
    }
  }

  // The expected chain comes from the tree order. For leaves [5, 7, 9], leaf 7 must have previous
  // 5 and next 9, and the ends must hold 0.
  void CheckLeafChain() {
    for (std::size_t i = 0; i < leafOrder_.size(); ++i) {
      // The node is never null: leafOrder_ holds only blocks that Block returned.
      const std::uint8_t* node = index_.Block(leafOrder_[i]);
      const std::uint16_t wantNext = i + 1 < leafOrder_.size() ? leafOrder_[i + 1] : 0;
      const std::uint16_t wantPrevious = i > 0 ? leafOrder_[i - 1] : 0;
      const std::string name = "leaf " + std::to_string(leafOrder_[i]);
      if (NodeNext(node) != wantNext) {
        StructureProblem(name + ": next leaf is " + std::to_string(NodeNext(node)) +
                         ", the tree order says " + std::to_string(wantNext));
      }
      if (NodePrevious(node) != wantPrevious) {
        StructureProblem(name + ": previous leaf is " + std::to_string(NodePrevious(node)) +
                         ", the tree order says " + std::to_string(wantPrevious));
      }
    }
  }

  // flatStart_[leaf] is the index in flat_ of that leaf's first entry, or of the next leaf's first
  // when the leaf is empty. Each entry is also counted as live or deleted.
  void Flatten() {
    for (std::size_t leaf = 0; leaf < leafOrder_.size(); ++leaf) {
      const std::uint8_t* node = index_.Block(leafOrder_[leaf]);
      flatStart_.push_back(flat_.size());
      const std::size_t count = NodeCount(node);
      for (std::size_t i = 1; i <= count; ++i) {
        const std::uint8_t* entry = node + EntryOffset(i, keyLength_);
        flat_.push_back(FlatEntry{KeyAt(node, i, keyLength_), EntryTag(entry, keyLength_),
                                  EntryPointer(entry, keyLength_),
                                  static_cast<std::uint16_t>(leaf)});
        (EntryTag(entry, keyLength_) == kDeletedTag ? report_.deletedEntries
                                                    : report_.liveEntries)++;
      }
    }
    if (flat_.empty()) report_.notes.push_back("the index holds no entries");
  }

  // Walk has already checked order within each node, so only the boundary between two leaves is
  // checked here. Duplicates are caught anywhere in the list.
  void CheckKeyOrder() {
    for (std::size_t i = 1; i < flat_.size(); ++i) {
      if (flat_[i - 1].key == flat_[i].key) {
        StructureProblem("key " + Quoted(flat_[i].key) + " appears twice");
      } else if (flat_[i].key < flat_[i - 1].key && flat_[i].leaf != flat_[i - 1].leaf) {
        StructureProblem("leaf " + std::to_string(leafOrder_[flat_[i].leaf]) + " starts with " +
                         Quoted(flat_[i].key) + ", below the last key of the leaf before it");
      }
    }
  }

  // Deleted entries are skipped. A pointer into the header area is reported but still read, so its
  // item block is checked as well.
  void CheckItems() {
    std::map<std::uint16_t, std::string> items;  // item block -> key
    for (const FlatEntry& entry : flat_) {
      if (entry.tag == kDeletedTag) continue;
      const std::string name = "live key " + Quoted(entry.key);
      if (entry.pointer == 0) {
        Problem(name + " points to block 0");
        continue;
      }
      if (entry.pointer < kFirstFreeBlock)
        Problem(name + " points into the data header or block 3");
      const std::uint8_t* item = data_.Block(entry.pointer);
      if (!item) {
        Problem(name + " points to block " + std::to_string(entry.pointer) +
                ", outside the data file");
        continue;
      }
      if (item[0] == kItemDeletedByte) {
        Problem(name + ": its item block " + std::to_string(entry.pointer) +
                " is marked deleted (byte 0 is 0)");
      }
      // emplace keeps the first key for a block; a second key naming the same block is caught
      // below.
      items.emplace(entry.pointer, entry.key);
    }
    // The map is ordered by block, so only neighbours are compared for overlap.
    const std::pair<const std::uint16_t, std::string>* previous = nullptr;
    for (const auto& item : items) {
      if (previous && BlocksOverlap(previous->first, item.first)) {
        Problem("live keys " + Quoted(previous->second) + " and " + Quoted(item.second) +
                " have overlapping item blocks " + std::to_string(previous->first) + " and " +
                std::to_string(item.first));
      }
      previous = &item;
    }
    // Several entries naming one block.
    std::map<std::uint16_t, int> uses;
    for (const FlatEntry& entry : flat_) {
      // Reported once per block, at its second use.
      if (entry.tag != kDeletedTag && entry.pointer != 0 && ++uses[entry.pointer] == 2) {
        Problem("item block " + std::to_string(entry.pointer) +
                " is named by more than one live key");
      }
    }
  }

  // Every live key must be found as the recipe-explosion update looks for
  // it: the descent, and when that ends before the key, one step forward to
  // the next live entry.
  void CheckLookups() {
    // Maps a leaf block to its position in leafOrder_.
    std::map<std::uint16_t, std::size_t> leafIndex;
    for (std::size_t i = 0; i < leafOrder_.size(); ++i) leafIndex[leafOrder_[i]] = i;
    const long n = static_cast<long>(flat_.size());
    // Precomputed so each step-forward test is a lookup. For tags live, deleted, live at 0, 1, 2:
    // lastLiveAtOrBefore is [0, 0, 2] and firstLiveAfter is [0, 2, 2, 3], where [0] is the first
    // live entry of all and 3 (n) means none.
    std::vector<long> lastLiveAtOrBefore(flat_.size());
    std::vector<long> firstLiveAfter(flat_.size() + 1);  // index shifted by one: [q + 1]
    long last = -1;
    for (long i = 0; i < n; ++i) {
      if (flat_[i].tag != kDeletedTag) last = i;
      lastLiveAtOrBefore[i] = last;
    }
    long next = n;
    for (long i = n - 1; i >= -1; --i) {
      firstLiveAfter[i + 1] = next;
      if (i >= 0 && flat_[i].tag != kDeletedTag) next = i;
    }

    for (long i = 0; i < n; ++i) {
      const FlatEntry& target = flat_[i];
      if (target.tag == kDeletedTag) continue;
      std::uint16_t block = root_;
      const std::uint8_t* node = index_.Block(block);
      // Bounded by the depth limit. A sound tree has no empty internal node, so ChooseEntry
      // returns at least 1 here.
      for (int depth = 0; depth <= kMaxTreeDepth && node && !NodeIsLeaf(node); ++depth) {
        const std::size_t chosen = ChooseEntry(node, target.key, keyLength_);
        block = EntryPointer(node + EntryOffset(chosen, keyLength_), keyLength_);
        node = index_.Block(block);
      }
      const auto found = leafIndex.find(block);
      if (!node || found == leafIndex.end()) continue;  // the walk reported it already
      const std::size_t leaf = found->second;
      const std::size_t chosen = ChooseEntry(node, target.key, keyLength_);
      // The landing entry's index in flat_. For an empty leaf, chosen is 0, so this is the last
      // entry of the leaves before it, or -1.
      const long position = static_cast<long>(flatStart_[leaf]) + static_cast<long>(chosen) - 1;
      if (position == i) continue;  // the descent ends on it
      // The lookup may step once: from the last live entry at or before the landing, the next live
      // entry must be the target. For example, landing at 3 with 4 deleted and target 5 counts as
      // stepped. With before -1, the target must be the first live entry of all.
      const long before = position >= 0 ? lastLiveAtOrBefore[position] : -1;
      if (firstLiveAfter[before + 1] == i) {
        ++report_.steppedKeys;
        continue;
      }
      Problem("live key " + Quoted(target.key) + " in leaf " +
              std::to_string(leafOrder_[target.leaf]) +
              " is not found by a lookup: the descent ends in leaf " + std::to_string(block));
    }
    if (report_.steppedKeys > 0) {
      report_.notes.push_back(
          std::to_string(report_.steppedKeys) +
          " live keys are reached only by stepping forward from the leaf before "
          "(a separator above its child's first key)");
    }
  }

  Image index_;
  Image data_;
  CheckReport report_;
  std::size_t problemCount_ = 0;
  bool structureSound_ = true;
  std::uint16_t keyLength_ = 0;
  std::uint16_t root_ = 0;
  std::size_t capacity_ = 0;
  std::set<std::uint16_t> seen_;
  std::vector<std::uint16_t> leafOrder_;
  std::set<int> leafDepths_;
  std::vector<FlatEntry> flat_;
  std::vector<std::size_t> flatStart_;
};

}  // namespace

// The index is read first; when it fails, the data file is not read.
bool ReadDatabaseFiles(const std::string& directory, std::string& index, std::string& data,
                       std::string& error) {
  return ReadFile(FindFileIgnoringCase(directory, "INV-R.XXX"), index, error) &&
         ReadFile(FindFileIgnoringCase(directory, "INV-R"), data, error);
}

// Goes down the first entries to the leftmost leaf, then follows next pointers. Entries are
// appended as each leaf is read, so on error the list holds what came before, and `visited` ends a
// looping chain.
bool ListEntries(const std::string& indexBytes, std::vector<ListedEntry>& entries,
                 std::string& error) {
  const Image index{indexBytes};
  const std::uint8_t* header = index.Block(kHeaderBlock);
  if (!header) {
    error = "the index file is shorter than its header";
    return false;
  }
  const std::size_t keyLength = GetU16(header + kIndexKeyLengthOffset);
  if (keyLength < 1 || keyLength > 32) {
    error = "key length " + std::to_string(keyLength) + " is outside 1 to 32";
    return false;
  }
  const std::size_t capacity = NodeCapacity(keyLength);
  std::uint16_t block = GetU16(header + kIndexRootOffset);
  // The leaf test comes before the depth limit, so a leaf at depth kMaxTreeDepth is still
  // accepted.
  for (int depth = 0;; ++depth) {
    const std::uint8_t* node = index.Block(block);
    if (!node) {
      error = "node " + std::to_string(block) + " lies outside the index file";
      return false;
    }
    if (NodeIsLeaf(node)) break;
    if (depth == kMaxTreeDepth) {
      error = "no leaf within 9 levels";
      return false;
    }
    // Rejects an empty or overfull internal node before reading its first entry.
    if (NodeCount(node) == 0 || NodeCount(node) > capacity) {
      error = "internal node " + std::to_string(block) + " holds " +
              std::to_string(NodeCount(node)) + " entries";
      return false;
    }
    block = EntryPointer(node + kNodeEntriesOffset, keyLength);
  }
  std::set<std::uint16_t> visited;
  while (block != 0) {
    if (!visited.insert(block).second) {
      error = "the leaf chain loops back to leaf " + std::to_string(block);
      return false;
    }
    const std::uint8_t* node = index.Block(block);
    if (!node) {
      error = "leaf " + std::to_string(block) + " lies outside the index file";
      return false;
    }
    if (!NodeIsLeaf(node)) {
      error = "the leaf chain leads to internal node " + std::to_string(block);
      return false;
    }
    if (NodeCount(node) > capacity) {
      error = "leaf " + std::to_string(block) + " holds " + std::to_string(NodeCount(node)) +
              " entries";
      return false;
    }
    for (std::size_t i = 1; i <= NodeCount(node); ++i) {
      const std::uint8_t* entry = node + EntryOffset(i, keyLength);
      entries.push_back(ListedEntry{KeyAt(node, i, keyLength), EntryTag(entry, keyLength),
                                    EntryPointer(entry, keyLength), block});
    }
    block = NodeNext(node);
  }
  return true;
}

// Run's report is copied out before the temporary Checker and its byte views end.
CheckReport CheckDatabase(const std::string& index, const std::string& data) {
  return Checker(index, data).Run();
}

}  // namespace vexilo::inv
