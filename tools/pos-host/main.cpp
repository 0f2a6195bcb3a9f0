// pos-host: a POS host for tests, demos and store trials. Serves the
// terminal-message protocol (read: command 2, write: command 9) from a record
// journal that survives restarts and crashes.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host_server.h"
#include "record_dump.h"
#include "record_journal.h"

namespace {

// The journal path used when --store is not given, relative to the working directory; the usage
// text prints it too.
constexpr const char* kDefaultStore = "pos-host.records";

// Goes to standard output for --help, which then exits 0, and to standard error after an unknown
// option, which then exits 2.
void PrintUsage(std::FILE* to) {
  std::fprintf(to,
               "usage: pos-host [OPTION]...\n"
               "       pos-host --dump FILE [--raw]\n"
               "\n"
               "A POS host: answers terminal messages on a TCP port, one connection after\n"
               "another, and keeps its records in FILE, an append-only journal synced before\n"
               "each write is acknowledged (replayed at start, compacted when it grows past\n"
               "twice its compacted size and on a clean stop). A corrupt entry found at start\n"
               "is reported with its byte offset and skipped; a torn tail is cut off.\n"
               "\n"
               "  command 2 (read, 24 data bytes: selector, 22-byte key): the record and its\n"
               "            2-byte trailer behind a 5-byte reply head, or the head alone when\n"
               "            there is no such record\n"
               "  command 9 (write, 258 data bytes: record, trailer): stores the record under\n"
               "            its first 22 bytes and answers the 5-byte head; a write that\n"
               "            cannot be made durable gets no answer: the connection is closed\n"
               "  reply head: a 4-byte status (0 ok, 1 not found, 2 bad request) and the\n"
               "            command's low byte\n"
               "\n"
               "Options:\n"
               "  --port N          TCP port (default 700; 0 takes any free port)\n"
               "  --bind ADDR       IPv4 address to listen on (default 0.0.0.0)\n"
               "  --store FILE      record journal (default %s)\n"
               "  --ready-file PATH write the port into PATH once listening\n"
               "  --verbose         one line per request on standard error\n"
               "  --dump FILE       print the records of FILE readably and exit\n"
               "  --raw             with --dump: every record's bytes in hexadecimal too\n"
               "  --help            this text\n"
               "\n"
               "Misbehaviour on purpose, for tests:\n"
               "  --silent          read requests but never answer or act on them\n"
               "  --delay-ms N      answer each request N milliseconds late\n"
               "  --close-after N   close each connection after N requests\n"
               "  --oversized       answer with a body length above 1032 (and that body)\n"
               "  --malformed       answer with a length 64 bytes above the body sent\n"
               "\n"
               "Once listening it prints \"pos-host: listening on port N\". SIGTERM or SIGINT\n"
               "stops it cleanly.\n",
               kDefaultStore);
}

// Accepts only text that is wholly a decimal int within [low, high]: "5x", " 5", "+5", an empty
// text and a value beyond int's range all fail. On failure `value` is left as it was, so the
// option keeps its default.
bool ParseInt(std::string_view text, int low, int high, int& value) {
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  value = v;
  return true;
}

// Rows of 16 bytes, each led by its offset in four hex digits. A 258-byte record gives 17 rows,
// the last at 0100 holding 2 bytes.
void PrintHex(const std::string& record) {
  for (std::size_t row = 0; row < record.size(); row += 16) {
    std::printf("  %04zx ", row);
    for (std::size_t i = row; i < std::min(record.size(), row + 16); ++i) {
      std::printf(" %02x", static_cast<unsigned>(static_cast<unsigned char>(record[i])));
    }
    std::printf("\n");
  }
}

// What a replay found unreadable, on standard error. A badly damaged file
// could yield thousands of reports: the first ones and a count of the rest.
void ReportDamage(const std::string& path, const std::vector<vexilo::JournalDamage>& damage) {
  // With 25 damaged places, the first 20 are described and one more line says "5 more damaged
  // places not shown".
  constexpr std::size_t kShown = 20;
  for (std::size_t i = 0; i < std::min(damage.size(), kShown); ++i) {
    std::fprintf(stderr, "pos-host: %s: %s\n", path.c_str(),
                 vexilo::DescribeDamage(damage[i]).c_str());
  }
  if (damage.size() > kShown) {
    std::fprintf(stderr, "pos-host: %s: %zu more damaged places not shown\n", path.c_str(),
                 damage.size() - kShown);
  }
}

// Loads the whole file into a map, which prints the records in ascending byte order of their keys.
// Damage is reported after the record count and does not change the exit status: only a failed
// load returns 1.
int Dump(const std::string& path, bool raw) {
  std::map<std::string, std::string> records;
  std::vector<vexilo::JournalDamage> damage;
  std::string error;
  if (!vexilo::RecordJournal::Load(path, records, damage, error)) {
    std::fprintf(stderr, "pos-host: %s\n", error.c_str());
    return 1;
  }
  for (const auto& [key, record] : records) {
    std::fputs(vexilo::DescribeHostRecord(reinterpret_cast<const std::uint8_t*>(record.data()),
                                          record.size())
                   .c_str(),
               stdout);
    if (raw) PrintHex(record);
  }
  std::printf("%zu records\n", records.size());
  ReportDamage(path, damage);
  return 0;
}

}  // namespace

// One pass over the arguments. An option given twice keeps its last value. Options that take a
// value consume the next argument, so a value that starts with "--" is not read as an option.
int main(int argc, char** argv) {
  vexilo::poshost::ServerOptions options;
  std::string store = kDefaultStore;
  std::string dumpPath;
  bool raw = false;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Advances `i` past the value it returns, so the loop does not take the value for the next
    // option. Null, with a message, when the option is the last argument.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "pos-host: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    // Takes the option's value and parses it within [low, high]. On bad text the message names the
    // range, and `out` stays unchanged.
    auto number = [&](const char* name, int low, int high, int& out) {
      const char* v = value(name);
      if (v == nullptr) return false;
      if (!ParseInt(v, low, high, out)) {
        std::fprintf(stderr, "pos-host: %s wants a number from %d to %d, not \"%s\"\n", name, low,
                     high, v);
        return false;
      }
      return true;
    };
    bool ok = true;
    // Prints help and exits 0 at once, without reading later arguments. An earlier bad argument
    // has already ended the run with status 2.
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (arg == "--port") {
      ok = number("--port", 0, 65535, options.port);
    } else if (arg == "--bind") {
      const char* v = value("--bind");
      ok = v != nullptr;
      if (ok) options.bindAddress = v;
    } else if (arg == "--store") {
      const char* v = value("--store");
      ok = v != nullptr;
      if (ok) store = v;
    } else if (arg == "--ready-file") {
      const char* v = value("--ready-file");
      ok = v != nullptr;
      if (ok) options.readyFile = v;
    } else if (arg == "--dump") {
      const char* v = value("--dump");
      ok = v != nullptr;
      if (ok) dumpPath = v;
    } else if (arg == "--raw") {
      raw = true;
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--silent") {
      options.faults.silent = true;
    } else if (arg == "--delay-ms") {
      // At most 3600000 ms, an hour, of delay before each answer.
      ok = number("--delay-ms", 0, 3600000, options.faults.delayMs);
    } else if (arg == "--close-after") {
      // The lowest value allowed is 1, because 0 in Faults means "never close". The default cannot
      // be chosen again from the command line.
      ok = number("--close-after", 1, 1000000000, options.faults.closeAfter);
    } else if (arg == "--oversized") {
      options.faults.oversized = true;
    } else if (arg == "--malformed") {
      options.faults.malformed = true;
    } else {
      std::fprintf(stderr, "pos-host: unknown option \"%s\"\n\n", argv[i]);
      PrintUsage(stderr);
      return 2;
    }
    if (!ok) return 2;
  }

  // --dump skips serving, so the port, bind and fault options are parsed and then ignored. --raw
  // without --dump has no effect.
  if (!dumpPath.empty()) return Dump(dumpPath, raw);

  vexilo::RecordJournal journal;
  std::string error;
  // Open replays the journal. Damage found there is only reported, and the host still starts
  // serving with the records that were kept.
  if (!journal.Open(store, error)) {
    std::fprintf(stderr, "pos-host: %s\n", error.c_str());
    return 1;
  }
  ReportDamage(store, journal.Damage());

  // Returns only after a stop signal, or early with 1 or 2 when the host cannot listen.
  const int status = vexilo::poshost::Serve(options, journal);

  // The journal is compacted at every exit, even when Serve failed to listen. A failed compaction
  // turns a clean status of 0 into 1 but keeps any nonzero status Serve returned.
  if (!journal.Compact(error)) {
    std::fprintf(stderr, "pos-host: %s (the journal is kept as it was)\n", error.c_str());
    return status == 0 ? 1 : status;
  }
  std::printf("pos-host: stopped, %zu records kept in %s\n", journal.RecordCount(), store.c_str());
  return status;
}
