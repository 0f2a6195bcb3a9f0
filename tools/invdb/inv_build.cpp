// Bulk building of INV-R databases (see inv_build.h for the layout made).
#include "inv_build.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "invdb/inv_layout.h"
#include "platform/printable.h"
#include "platform/unique_fd.h"

namespace vexilo::inv {

namespace {

// Item blocks step by two from kFirstFreeBlock up to 65535. With a first free block of 5 this
// allows (65535 − 5) / 2 + 1 = 32766 blocks, and one slot is one such block.
constexpr std::size_t kMaxBlocks = (65535 - kFirstFreeBlock) / 2 + 1;  // odd blocks 5 to 65535

// One tree node before it is written. keys, tags and pointers are parallel, so entry i uses index
// i of each. firstKey is the key a parent uses for this node, and it is empty only for the leaf of
// an empty tree.
struct Node {
  bool leaf = true;
  std::uint16_t block = 0;
  std::string firstKey;  // the smallest key under this node
  std::vector<std::string> keys;
  std::vector<std::uint8_t> tags;
  std::vector<std::uint16_t> pointers;
};

// Maps a zero-based slot to its block: slot 0 gives kFirstFreeBlock and slot 3 gives
// kFirstFreeBlock + 6. The data file numbers slots by sorted item, and the index file numbers its
// own slots in node creation order.
std::uint16_t BlockOfSlot(std::size_t slot) {
  return static_cast<std::uint16_t>(kFirstFreeBlock + 2 * slot);
}

// The image ends where the last slot's block ends. With no slots it is two blocks long.
std::size_t ImageSize(std::size_t slots) {
  return slots == 0 ? 2 * kBlockSize
                    : static_cast<std::size_t>(BlockOffset(BlockOfSlot(slots - 1))) + kBlockSize;
}

std::uint8_t* BlockIn(std::string& image, std::uint16_t block) {
  return reinterpret_cast<std::uint8_t*>(image.data()) + BlockOffset(block);
}

// Writes the node head, then the entries from entry position 1 on. Every key copied is exactly
// keyLength bytes: item keys are padded in BuildDatabase, and separators are those keys or
// KeyAbove of them.
void WriteNode(std::string& image, const Node& node, std::uint16_t next, std::uint16_t previous,
               std::size_t keyLength) {
  std::uint8_t* p = BlockIn(image, node.block);
  SetNodeHead(p, node.leaf, next, previous, static_cast<std::uint8_t>(node.keys.size()));
  for (std::size_t i = 0; i < node.keys.size(); ++i) {
    std::uint8_t* entry = p + EntryOffset(i + 1, keyLength);
    std::memcpy(entry, node.keys[i].data(), keyLength);
    SetEntryTagPointer(entry, keyLength, node.tags[i], node.pointers[i]);
  }
}

}  // namespace

// For error messages: bytes that cannot be printed appear as uppercase hex after a backslash.
std::string PrintableKey(const std::string& key) {
  return platform::PrintableText(key, platform::Unprintable::HexUpper, "\\");
}

namespace {

bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
  platform::UniqueFile f{std::fopen(path.c_str(), "wb")};
  if (!f) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // The database is updated by every account of the store's group (the
  // unattended runs, the operators), whoever creates it and whatever the
  // umask: readable and writable for the group. In the store's set-group-ID
  // POS directory the group is the store's.
  struct stat made {};
  // Keeps the mode the file was created with and adds read and write for the owner and the group.
  // fchmod works on the open descriptor, so it changes the file that was just opened.
  if (::fstat(fileno(f.get()), &made) != 0 ||
      ::fchmod(fileno(f.get()), (made.st_mode & 07777) | S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP) !=
          0) {
    error = "cannot make " + path + " writable for the group: " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
  // The close writes what is still buffered: its outcome counts.
  const bool closed = std::fclose(f.release()) == 0;
  if (!written || !closed) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Gives -1 for any character that is not a hex digit. UnescapeText relies on that to reject the
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Returns the next key of the same length, treating the bytes as a big-endian number with carry:
// "AB" becomes "AC", and "A\xFF" becomes "B\0". A key made only of 0xFF bytes has no successor and
// comes back unchanged.
std::string KeyAbove(const std::string& key) {
  std::string above = key;
  for (std::size_t i = above.size(); i-- > 0;) {
    auto byte = static_cast<unsigned char>(above[i]);
    if (byte != 0xFF) {
      above[i] = static_cast<char>(byte + 1);
      return above;
    }
    above[i] = '\0';
  }
  return key;
}

// Checks the options and items before touching out, then lays out the data image, builds the tree
// level by level and writes the index image. Items are taken by value, so padding and sorting do
// not reach the caller. A failure in the tree checks returns with out already holding the data
// image.
bool BuildDatabase(std::vector<BuildItem> items, const BuildOptions& options, BuiltDatabase& out,
                   std::string& error) {
  const std::size_t keyLength = options.keyLength;
  if (keyLength < 1 || keyLength > 32) {
    error = "the key length must be 1 to 32";
    return false;
  }
  const std::size_t capacity = NodeCapacity(keyLength);
  // Zero in the options means a full node.
  const std::size_t leafEntries = options.leafEntries ? options.leafEntries : capacity;
  const std::size_t nodeEntries = options.nodeEntries ? options.nodeEntries : capacity;
  if (leafEntries < 1 || leafEntries > capacity) {
    error = "entries per leaf must be 1 to " + std::to_string(capacity);
    return false;
  }
  // With one entry per internal node, every level would have as many nodes as the level below, and
  // the tree would never reach a single root.
  if (nodeEntries < 2 || nodeEntries > capacity) {
    error = "entries per internal node must be 2 to " + std::to_string(capacity);
    return false;
  }
  // Each item takes its own data block.
  if (items.size() > kMaxBlocks) {
    error = "too many items: at most " + std::to_string(kMaxBlocks);
    return false;
  }
  for (BuildItem& item : items) {
    if (item.key.size() > keyLength) {
      error = "key \"" + PrintableKey(item.key) + "\" is longer than " + std::to_string(keyLength) +
              " bytes";
      return false;
    }
    // Keys are padded before sorting and the duplicate check, so with a key length of 3, "A" and
    // "A " both become "A  " and are rejected as duplicates.
    item.key.resize(keyLength, ' ');
    if (item.text.empty()) item.text = item.key;
    if (item.text.size() > kBlockSize) {
      error = "the text of key \"" + PrintableKey(item.key) + "\" is longer than 256 bytes";
      return false;
    }
  }
  // std::string compares bytes as unsigned char, so the order is plain byte order. stable_sort
  // keeps equal keys in input order, which affects only which one the error names.
  std::stable_sort(items.begin(), items.end(),
                   [](const BuildItem& a, const BuildItem& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < items.size(); ++i) {
    if (items[i].key == items[i - 1].key) {
      error = "duplicate key \"" + PrintableKey(items[i].key) + "\"";
      return false;
    }
  }

  // The data file: header, block 3, one item block per key.
  out = BuiltDatabase{};
  out.data.assign(ImageSize(items.size()), '\0');
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::uint8_t* block = BlockIn(out.data, BlockOfSlot(i));
    std::memset(block, ' ', kBlockSize);
    // The item's text, padded with blanks: a block holds no terminating zero.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    std::memcpy(block, items[i].text.data(), items[i].text.size());
    // A deleted item keeps its block and text, with the first byte overwritten by the deletion
    // marker.
    if (items[i].deleted) block[0] = kItemDeletedByte;
  }

  // The tree, bottom up. Blocks are handed out in creation order.
  std::size_t slots = 0;
  std::vector<std::vector<Node>> levels;
  std::vector<Node> leaves;
  // Cuts the sorted items into leaves of leafEntries keys: 10 items with 4 per leaf give leaves of
  // 4, 4 and 2. With no items the loop still makes one empty leaf, and the break stops it there
  // because the condition would stay true.
  for (std::size_t start = 0; start < items.size() || leaves.empty(); start += leafEntries) {
    Node leaf;
    leaf.block = BlockOfSlot(slots++);
    for (std::size_t i = start; i < std::min(items.size(), start + leafEntries); ++i) {
      leaf.keys.push_back(items[i].key);
      leaf.tags.push_back(items[i].deleted ? kDeletedTag : 0);
      // A deleted item's entry stays in its leaf with kDeletedTag and a zero pointer. A live entry
      // points at the item's data block, and since the items are sorted, slot i holds item i.
      leaf.pointers.push_back(items[i].deleted ? 0 : BlockOfSlot(i));
    }
    if (!leaf.keys.empty()) leaf.firstKey = leaf.keys.front();
    leaves.push_back(std::move(leaf));
    if (items.empty()) break;
  }
  levels.push_back(std::move(leaves));
  // Adds parent levels until one node remains. For example, 3 leaves with 2 entries per node give
  // 2 parents and then 1 root, for 3 levels.
  while (levels.back().size() > 1) {
    // The check runs before a level is added, so levels.size() never goes past kMaxTreeLevels.
    if (static_cast<int>(levels.size()) >= kMaxTreeLevels) {
      error = "the tree would be deeper than 9 levels";
      return false;
    }
    const std::vector<Node>& children = levels.back();
    std::vector<Node> parents;
    for (std::size_t start = 0; start < children.size(); start += nodeEntries) {
      Node parent;
      parent.leaf = false;
      parent.block = BlockOfSlot(slots++);
      for (std::size_t i = start; i < std::min(children.size(), start + nodeEntries); ++i) {
        // With raised separators, every entry after a parent's first uses the successor of its
        // child's first key, while the first entry keeps the child's own first key.
        const bool raise = options.raiseSeparators && i > start;
        parent.keys.push_back(raise ? KeyAbove(children[i].firstKey) : children[i].firstKey);
        parent.tags.push_back(0);
        parent.pointers.push_back(children[i].block);
      }
      // The parent passes up the true smallest key, never a raised one, so a separator is raised
      // only once.
      parent.firstKey = children[start].firstKey;
      parents.push_back(std::move(parent));
    }
    levels.push_back(std::move(parents));
  }
  // Leaves and internal nodes together share the same block range as the items.
  if (slots > kMaxBlocks) {
    error = "too many index nodes: at most " + std::to_string(kMaxBlocks);
    return false;
  }

  out.index.assign(ImageSize(slots), '\0');
  const std::vector<Node>& leafLevel = levels.front();
  for (std::size_t i = 0; i < leafLevel.size(); ++i) {
    // Leaves are chained both ways in key order, with 0 at each end. Internal nodes are written
    // with no links.
    const std::uint16_t next = i + 1 < leafLevel.size() ? leafLevel[i + 1].block : 0;
    const std::uint16_t previous = i > 0 ? leafLevel[i - 1].block : 0;
    WriteNode(out.index, leafLevel[i], next, previous, keyLength);
  }
  for (std::size_t level = 1; level < levels.size(); ++level) {
    for (const Node& node : levels[level]) WriteNode(out.index, node, 0, 0, keyLength);
    out.internalNodes += levels[level].size();
  }
  std::uint8_t* header = BlockIn(out.index, kHeaderBlock);
  // The root is the single node of the top level. For a tree of one level it is the only leaf.
  PutU16(header + kIndexRootOffset, levels.back().front().block);
  PutU16(header + kIndexKeyLengthOffset, static_cast<std::uint16_t>(keyLength));
  out.levels = static_cast<int>(levels.size());
  out.items = items.size();
  out.leaves = leafLevel.size();
  return true;
}

bool WriteDatabase(const std::string& directory, const BuiltDatabase& database, bool replace,
                   std::string& error) {
  // An empty directory means the current directory.
  const std::string base = directory.empty() ? std::string(".") : directory;
  const std::string dataPath = base + "/INV-R";
  const std::string indexPath = base + "/INV-R.XXX";
  if (!replace) {
    struct stat st {};
    for (const std::string& path : {dataPath, indexPath}) {
      // lstat also finds a dangling symbolic link, so nothing at either path is replaced without
      // replace being set.
      if (::lstat(path.c_str(), &st) == 0) {
        error = path + " exists (give --force to replace it)";
        return false;
      }
    }
  }
  // The data file is written first. If the index write fails, the new data file is left in place.
  return WriteWhole(dataPath, database.data, error) && WriteWhole(indexPath, database.index, error);
}

// Accepts "\\\\" for a backslash, "\\," for a comma and "\\xHH" with two hex digits for that byte.
// A backslash followed by anything else, or at the end, fails.
bool UnescapeText(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
    } else if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == ',')) {
      out += text[++i];
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
               HexValue(text[i + 3]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// Each line that is not blank and not a comment gives one item: key, an optional text and optional
// flags, separated by commas. Items are appended to what the vector already holds. Line numbers in
// errors count every line, including skipped ones, and a final newline adds no extra line.
bool ParseBuildInput(const std::string& text, std::vector<BuildItem>& items, std::string& error) {
  std::size_t lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";

    // Split on the commas that are not escaped, then unescape each field.
    std::vector<std::string> raw(1);
    // A backslash and the character after it are copied together, so an escaped comma stays inside
    // its field until UnescapeText removes the escape.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == ',') {
        raw.emplace_back();
        continue;
      }
      raw.back() += line[i];
      if (line[i] == '\\' && i + 1 < line.size()) raw.back() += line[++i];
    }
    if (raw.size() > 3) {
      error = where + "more than three fields (escape commas as \\,)";
      return false;
    }
    std::vector<std::string> fields(raw.size());
    for (std::size_t f = 0; f < raw.size(); ++f) {
      if (!UnescapeText(raw[f], fields[f])) {
        error = where + "a backslash must be followed by \\, a comma or xHH";
        return false;
      }
    }
    BuildItem item;
    item.key = fields[0];
    if (fields.size() > 1) item.text = fields[1];
    if (fields.size() > 2) {
      // D in either case marks the item deleted and blanks are ignored. Any other character is an
      // error.
      for (char flag : fields[2]) {
        if (flag == 'D' || flag == 'd') {
          item.deleted = true;
        } else if (flag != ' ') {
          error = where + "unknown flag '" + std::string(1, flag) + "'";
          return false;
        }
      }
    }
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace vexilo::inv
