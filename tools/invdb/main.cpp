// invdb: creates, lists, shows and checks INV-R inventory databases (the data
// file INV-R and its index INV-R.XXX). The importer only updates databases;
// this tool makes them for stores, trials and tests, and checks them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "inv_build.h"
#include "inv_check.h"
#include "invdb/inv_layout.h"
#include "platform/printable.h"

namespace {

using namespace vexilo::inv;

// The exit statuses listed in PrintUsage.
constexpr int kOk = 0;
constexpr int kProblems = 1;
constexpr int kUsage = 2;

void PrintUsage() {
  std::printf(
      "usage: invdb create [-C DIR] [--key-length N] [--leaf-entries N] [--node-entries N]\n"
      "                    [--raise-separators] [--force] INPUT\n"
      "       invdb list   [-C DIR] [--live]\n"
      "       invdb show   [-C DIR] KEY | --block N\n"
      "       invdb check  [-C DIR] [--quiet]\n"
      "\n"
      "Works on the INV-R inventory database in DIR (default: the current\n"
      "directory): the data file INV-R and its B-tree index INV-R.XXX.\n"
      "\n"
      "create   builds a new database from INPUT (a file, or - for standard input).\n"
      "         One item per line:  KEY[,TEXT[,FLAGS]]\n"
      "           KEY    the key, blank-padded to the key length (default 22)\n"
      "           TEXT   the item block's text, blank-padded to 256 bytes\n"
      "                  (default: the key)\n"
      "           FLAGS  D: the item is already deleted (entry tag 255, item byte 0 = 0)\n"
      "         In KEY and TEXT a backslash escapes: \\\\  \\,  \\xHH. Blank lines and\n"
      "         lines starting with # are skipped. Lines may come in any order.\n"
      "         --leaf-entries N, --node-entries N: entries per leaf and per internal\n"
      "           node (default: as many as fit, 10 for 22-byte keys), for deep trees\n"
      "           from few keys; the tree may have up to 9 levels.\n"
      "         --raise-separators: every internal entry but a node's first gets the\n"
      "           smallest key above its child's first key, so that key is reached\n"
      "           only by stepping forward from the leaf before.\n"
      "         --force: replace existing files.\n"
      "         Layout: headers in block 1, block 3 zero, index nodes and item blocks\n"
      "         on odd blocks from 5 (block n at byte (n - 1) * 128); open marks 0.\n"
      "list     prints every index entry in key order: key, tag, item block\n"
      "         (--live: only entries not deleted). Bytes outside printable ASCII\n"
      "         and the backslash are written \\xHH.\n"
      "show     prints an item block in hex and text, by key (escapes as above)\n"
      "         or by block number.\n"
      "check    checks headers and open marks, node layout, key order, the leaf\n"
      "         chain both ways, pointers in range, item blocks of live keys, and\n"
      "         that every live key is found by a lookup.\n"
      "\n"
      "Exit status: 0 done (check: sound), 1 problems found (show: key not found),\n"
      "2 usage error or a file that cannot be read or written.\n");
}

// One set of fields for all commands; each command uses only its own. A block of -1 means --block
// was not given, since ParseNumber requires at least 1 for it.
struct Arguments {
  std::string command;
  std::string directory;
  std::vector<std::string> positional;
  BuildOptions build;
  bool force = false;
  bool live = false;
  bool quiet = false;
  long block = -1;
};

// Accepts only a whole decimal string inside [low, high]. errno is cleared because strtol sets it
// only on overflow. "12x" fails because `end` stops at 'x'.
bool ParseNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

// Prints to stderr and returns kUsage. It is also used for unreadable input and failed builds or
// writes, which share exit status 2.
int Usage(const std::string& message) {
  std::fprintf(stderr, "invdb: %s\n(invdb --help shows the usage)\n", message.c_str());
  return kUsage;
}

// Reads the whole input, parses, builds in memory, then writes. Any failure returns 2 before a
// file is written, and existing files are replaced only with --force.
int Create(const Arguments& args) {
  if (args.positional.size() != 1) return Usage("create needs one INPUT (a file or -)");
  std::string text;
  if (args.positional[0] == "-") {
    // "-" reads standard input to its end.
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(args.positional[0], std::ios::binary);
    if (!in) return Usage("cannot read " + args.positional[0]);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
  }
  std::vector<BuildItem> items;
  std::string error;
  if (!ParseBuildInput(text, items, error)) return Usage(args.positional[0] + ": " + error);
  BuiltDatabase database;
  if (!BuildDatabase(std::move(items), args.build, database, error)) return Usage(error);
  if (!WriteDatabase(args.directory, database, args.force, error)) return Usage(error);
  std::printf("INV-R created: %zu items, %d levels, %zu leaves, %zu internal nodes\n",
              database.items, database.levels, database.leaves, database.internalNodes);
  return kOk;
}

// Entries read before a damaged part of the chain are still printed. The error then goes to stderr
// with exit status 1.
int List(const Arguments& args) {
  std::string index, data, error;
  if (!ReadDatabaseFiles(args.directory, index, data, error)) return Usage(error);
  std::vector<ListedEntry> entries;
  const bool complete = ListEntries(index, entries, error);
  for (const ListedEntry& entry : entries) {
    if (args.live && entry.tag == kDeletedTag) continue;
    // One line per entry: the printable key, the tag three wide, the item block five wide.
    std::printf("%s  %3u  %5u%s\n", PrintableKey(entry.key).c_str(),
                static_cast<unsigned>(entry.tag), static_cast<unsigned>(entry.pointer),
                entry.tag == kDeletedTag ? "  deleted" : "");
  }
  if (!complete) {
    std::fprintf(stderr, "invdb: %s\n", error.c_str());
    return kProblems;
  }
  return kOk;
}

// Rows of 16 bytes, each with its offset in hex, the bytes in hex and the text, with unprintable
// bytes shown as dots.
void HexDump(const std::uint8_t* block) {
  for (std::size_t row = 0; row < kBlockSize; row += 16) {
    std::printf("%04zX ", row);
    for (std::size_t i = 0; i < 16; ++i)
      std::printf(" %02X", static_cast<unsigned>(block[row + i]));
    const std::string_view text(reinterpret_cast<const char*>(block + row), 16);
    std::printf("  |%s|\n",
                vexilo::platform::PrintableText(text, vexilo::platform::Unprintable::Dot).c_str());
  }
}

// --block takes precedence: the key is used only when no block was given.
int Show(const Arguments& args) {
  std::string index, data, error;
  if (!ReadDatabaseFiles(args.directory, index, data, error)) return Usage(error);
  long block = args.block;
  if (block < 0) {
    if (args.positional.size() != 1) return Usage("show needs a KEY or --block N");
    // The header must be present before its key length is read.
    if (index.size() < kBlockSize) return Usage("the index file is shorter than its header");
    const std::size_t keyLength =
        GetU16(reinterpret_cast<const std::uint8_t*>(index.data()) + kIndexKeyLengthOffset);
    std::string key;
    if (!UnescapeText(args.positional[0], key)) return Usage("bad escape in the key");
    // A longer key cannot match any entry. A shorter one is blank-padded, as the keys of created
    // databases are.
    if (key.size() > keyLength)
      return Usage("the key is longer than " + std::to_string(keyLength) + " bytes");
    key.resize(keyLength, ' ');
    std::vector<ListedEntry> entries;
    // On a damaged chain, the key is still looked for among the entries read so far, after the
    // error is printed.
    if (!ListEntries(index, entries, error)) std::fprintf(stderr, "invdb: %s\n", error.c_str());
    const ListedEntry* match = nullptr;
    for (const ListedEntry& entry : entries) {
      // Without a break the last match wins, which differs from the first only when the chain
      // repeats a key.
      if (entry.key == key) match = &entry;
    }
    if (!match) {
      std::fprintf(stderr, "invdb: key \"%s\" is not in the index\n", PrintableKey(key).c_str());
      return kProblems;
    }
    std::printf("key \"%s\"  tag %u  block %u  (leaf %u)%s\n", PrintableKey(key).c_str(),
                static_cast<unsigned>(match->tag), static_cast<unsigned>(match->pointer),
                static_cast<unsigned>(match->leaf), match->tag == kDeletedTag ? "  deleted" : "");
    // A deleted entry or pointer 0 has no item block to show, so only the header line is printed
    // and the status is 0.
    if (match->tag == kDeletedTag || match->pointer == 0) return kOk;
    block = match->pointer;
  }
  // ParseNumber limits --block to 65535 and entry pointers are 16-bit, so the cast keeps the
  // value.
  const std::int64_t offset = BlockOffset(static_cast<std::uint16_t>(block));
  if (block == 0 ||
      offset + static_cast<std::int64_t>(kBlockSize) > static_cast<std::int64_t>(data.size())) {
    std::fprintf(stderr, "invdb: data block %ld lies outside the data file\n", block);
    return kProblems;
  }
  std::printf("data block %ld at byte %lld\n", block, static_cast<long long>(offset));
  HexDump(reinterpret_cast<const std::uint8_t*>(data.data()) + offset);
  return kOk;
}

// --quiet hides the summary, notes and verdict but never the problems. The exit status follows
// Sound either way.
int Check(const Arguments& args) {
  std::string index, data, error;
  if (!ReadDatabaseFiles(args.directory, index, data, error)) return Usage(error);
  const CheckReport report = CheckDatabase(index, data);
  if (!args.quiet) {
    std::printf(
        "INV-R: key length %u, %d levels, %zu internal nodes, %zu leaves, %zu live and %zu deleted "
        "entries\n",
        static_cast<unsigned>(report.keyLength), report.levels, report.internalNodes, report.leaves,
        report.liveEntries, report.deletedEntries);
    for (const std::string& note : report.notes) std::printf("note: %s\n", note.c_str());
  }
  for (const std::string& problem : report.problems) std::printf("problem: %s\n", problem.c_str());
  if (!args.quiet) std::printf(report.Sound() ? "INV-R is sound\n" : "INV-R has problems\n");
  return report.Sound() ? kOk : kProblems;
}

}  // namespace

// The command must come first; options and positionals may follow in any order.
int main(int argc, char** argv) {
  if (argc < 2) return Usage("give a command: create, list, show or check");
  const std::string first = argv[1];
  if (first == "--help" || first == "-h") {
    PrintUsage();
    return kOk;
  }
  if (first == "--version") {
    std::printf("invdb %s\n", VEXILO_VERSION);
    return kOk;
  }
  Arguments args;
  args.command = first;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as the option's value by advancing i; nullptr when the option is
    // last.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    long number = 0;
    // After "--" every argument is a positional one, as is an argument that
    // is no option.
    const bool option = !optionsEnded && arg.size() > 1 && arg[0] == '-' && arg != "-";
    if (!option) {
      args.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-C" || arg == "--dir") {
      const char* v = value();
      if (!v) return Usage(arg + " needs a directory");
      args.directory = v;
    } else if (arg == "--key-length" || arg == "--leaf-entries" || arg == "--node-entries" ||
               arg == "--block") {
      const char* v = value();
      // --block must be at least 1; the other numbers may be 0, which for the entry counts means
      // as many as fit.
      if (!v || !ParseNumber(v, arg == "--block" ? 1 : 0, 65535, number))
        return Usage(arg + " needs a number");
      if (arg == "--key-length") args.build.keyLength = static_cast<std::uint16_t>(number);
      if (arg == "--leaf-entries") args.build.leafEntries = static_cast<std::size_t>(number);
      if (arg == "--node-entries") args.build.nodeEntries = static_cast<std::size_t>(number);
      if (arg == "--block") args.block = number;
    } else if (arg == "--raise-separators") {
      args.build.raiseSeparators = true;
    } else if (arg == "--force") {
      args.force = true;
    } else if (arg == "--live") {
      args.live = true;
    } else if (arg == "--quiet" || arg == "-q") {
      args.quiet = true;
    } else if (arg == "--help" || arg == "-h") {
      PrintUsage();
      return kOk;
    } else {
      return Usage("unknown option " + arg);
    }
  }
  // list and check refuse positional arguments; create and show check their own.
  if (args.command == "create") return Create(args);
  if (args.command == "list")
    return args.positional.empty() ? List(args) : Usage("list takes no arguments");
  if (args.command == "show") return Show(args);
  if (args.command == "check")
    return args.positional.empty() ? Check(args) : Usage("check takes no arguments");
  return Usage("unknown command " + args.command);
}
