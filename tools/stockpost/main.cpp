// StockPost.exe: posts FDS inventory maintenance into a stock journal.
//
// The importer hands an FDS maintenance file over as "FDS_Maintenance.csv" in
// the POS directory and starts this program there with the arguments
// "INV-R FDS". Every data line is checked against the inventory columns; the
// lines that pass are appended to "StockPost.journal" beside the file, one
// journal line per item. The exit status tells the importer what became of
// the file: all of it posted (1), the lines that passed posted and the others
// rejected (2), nothing posted (3, 4, 5), or a journal that may hold part of
// it (6). See --help and README.md.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/csv_layouts.h"
#include "intake/fields.h"
#include "intake/text_lines.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"

namespace {

constexpr int kExitPosted = 1;
constexpr int kExitLinesRejected = 2;
constexpr int kExitFileUnreadable = 3;
constexpr int kExitBadArguments = 4;
constexpr int kExitJournalFailed = 5;
constexpr int kExitJournalPartlyWritten = 6;

constexpr const char* kInputName = "FDS_Maintenance.csv";
constexpr const char* kJournalName = "StockPost.journal";

// An FDS line is read as the importer reads it: the inventory layout, lines
// under kShortestDataLine characters skipped, the first line at least that
// long the header. The item number is as wide as the layout's key column.
using namespace vexilo::inventory_columns;
constexpr const vexilo::CsvLayout& kLayout = vexilo::kInventoryLayout;
constexpr int kColumnCount = kLayout.cellsPerLine;  // ROP, ROQ, MOQ last; QOO is not read
constexpr std::size_t kLongestItemNumber = static_cast<std::size_t>(kLayout.keyWidth);

// The columns as a rejection names them.
constexpr const char* kColumnNames[kColumnCount] = {"item number",
                                                    "description",
                                                    "location",
                                                    "purchase units",
                                                    "inventory units",
                                                    "menu units",
                                                    "purchase->inventory factor",
                                                    "inventory->menu factor",
                                                    "$ per menu unit",
                                                    "vendor name",
                                                    "day code",
                                                    "ROP",
                                                    "ROQ",
                                                    "MOQ"};

bool IsNumericColumn(int column) {
  switch (column) {
    case kPurcToInv:
    case kInvToMenu:
    case kPricePerMenuUnit:
    case kRop:
    case kRoq:
    case kMoq:
      return true;
    default:
      return false;
  }
}

void PrintHelp(std::FILE* to) {
  std::fprintf(to,
               "usage: StockPost.exe INV-R FDS\n"
               "\n"
               "Posts the FDS inventory maintenance file FDS_Maintenance.csv of the working\n"
               "directory (name matched without regard to case) into the stock journal\n"
               "StockPost.journal beside it.\n"
               "\n"
               "Input: comma-separated lines. Lines under 20 characters are skipped; the\n"
               "first line of 20 or more characters is the header. A data line holds item\n"
               "number, description, location, purchase units, inventory units, menu units,\n"
               "purchase->inventory factor, inventory->menu factor, $ per menu unit, vendor\n"
               "name, day code, ROP, ROQ, MOQ. The item number is required (at most 20\n"
               "characters); the factors, the price, ROP, ROQ and MOQ are empty or decimal\n"
               "numbers. Fields after the 14th are ignored.\n"
               "\n"
               "Journal: one line per posted item, appended, fields separated by tabs:\n"
               "  posted-at (UTC, YYYY-MM-DDTHH:MM:SSZ), line number in the file, then the\n"
               "  14 fields above in order, trimmed; '~' in description and location reads\n"
               "  as ','; tabs and other control characters become spaces.\n"
               "\n"
               "Exit status:\n"
               "  1  the whole file was posted (also a file with no data lines)\n"
               "  2  some lines were rejected (the others were posted); reasons on stderr\n"
               "  3  FDS_Maintenance.csv is missing or cannot be read; nothing was posted\n"
               "  4  bad arguments; nothing was posted\n"
               "  5  the journal could not be written; nothing was posted\n"
               "  6  the journal could not be written, nor cut back to what it held before:\n"
               "     part of the file may be posted\n"
               "  0  only for --help\n");
}

// The regular file of the working directory whose name is `name` without
// regard to case; the exact spelling wins over other spellings.
std::optional<std::string> FindInputFile(const char* name) {
  return vexilo::platform::FindEntryIgnoringCase(".", name,
                                                 vexilo::platform::EntryKind::RegularFile);
}

// A plain decimal number: optional sign, digits, optional point and digits,
// at least one digit.
bool IsDecimalNumber(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, digits = true;
  }
  return digits && i == text.size();
}

std::string JournalText(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return text;
}

std::string RestoreCommas(const std::string& text) {
  return vexilo::Trimmed(vexilo::DescriptionText(text, static_cast<int>(text.size())));
}

// Checks one data line; on success the journal line, else the reason.
bool BuildJournalLine(std::string_view line, int lineNumber, const std::string& postedAt,
                      std::string& journalLine, std::string& reason) {
  // Split as the importer's reader splits; missing fields are empty.
  const std::vector<std::string_view> split = vexilo::SplitFields(line, kColumnCount);
  std::vector<std::string> fields(kColumnCount);
  for (std::size_t i = 0; i < split.size(); ++i) fields[i] = vexilo::Trimmed(split[i]);

  if (fields[kItemNumber].empty()) {
    reason = "no item number";
    return false;
  }
  if (fields[kItemNumber].size() > kLongestItemNumber) {
    reason = "item number longer than 20 characters";
    return false;
  }
  for (int column = 0; column < kColumnCount; ++column) {
    if (IsNumericColumn(column) && !fields[column].empty() && !IsDecimalNumber(fields[column])) {
      reason = std::string(kColumnNames[column]) + " is not a number: \"" +
               JournalText(fields[column]) + "\"";
      return false;
    }
  }
  fields[kDescription] = RestoreCommas(fields[kDescription]);
  fields[kLocation] = RestoreCommas(fields[kLocation]);

  journalLine = postedAt + '\t' + std::to_string(lineNumber);
  for (const std::string& field : fields) journalLine += '\t' + JournalText(field);
  journalLine += '\n';
  return true;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

bool ReadWholeFile(const std::string& name, std::string& content) {
  // The caller reports errno after a failure; the owner's close keeps it.
  const vexilo::platform::UniqueFd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd.get(), chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.append(chunk, static_cast<std::size_t>(got));
  }
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;  // a file that takes nothing more
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Appends the journal lines of one run, all or none: under an exclusive lock
// on the journal (runs at the same time append one after the other, so their
// lines never mix, and one run's cut below touches no other's lines), synced
// to disk. When a write or the sync fails, the journal is cut back to the size
// it had before and synced again: a run that ends with kExitJournalFailed has
// posted nothing, and the importer may hand the same file over again. Only
// when that cut or its sync fails too may part of the lines stay, and the
// exit status says so.
int AppendToJournal(const std::string& lines) {
  vexilo::platform::UniqueFd fd(
      open(kJournalName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) {
    std::fprintf(stderr, "StockPost.exe: cannot open %s: %s; nothing was posted\n", kJournalName,
                 std::strerror(errno));
    return kExitJournalFailed;
  }
  int locked = flock(fd.get(), LOCK_EX);
  while (locked != 0 && errno == EINTR) locked = flock(fd.get(), LOCK_EX);
  struct stat before {};
  if (locked != 0 || fstat(fd.get(), &before) != 0) {
    std::fprintf(stderr, "StockPost.exe: cannot lock %s: %s; nothing was posted\n", kJournalName,
                 std::strerror(errno));
    return kExitJournalFailed;
  }
  if (WriteAll(fd.get(), lines) && fsync(fd.get()) == 0) {
    // Synced: the lines are posted, whatever the close says.
    if (!fd.close()) {
      std::fprintf(stderr, "StockPost.exe: closing %s after its sync: %s\n", kJournalName,
                   std::strerror(errno));
    }
    return kExitPosted;
  }
  const int failure = errno;
  if (ftruncate(fd.get(), before.st_size) == 0 && fsync(fd.get()) == 0) {
    std::fprintf(stderr, "StockPost.exe: cannot append to %s: %s; nothing was posted\n",
                 kJournalName, std::strerror(failure));
    return kExitJournalFailed;
  }
  std::fprintf(stderr,
               "StockPost.exe: cannot append to %s: %s, nor cut it back to its %lld bytes "
               "before: %s; part of the file may be posted\n",
               kJournalName, std::strerror(failure), static_cast<long long>(before.st_size),
               std::strerror(errno));
  return kExitJournalPartlyWritten;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintHelp(stdout);
    return 0;
  }
  if (argc != 3 || std::strcmp(argv[1], "INV-R") != 0 || std::strcmp(argv[2], "FDS") != 0) {
    std::fprintf(stderr, "StockPost.exe: expected the arguments INV-R FDS\n");
    PrintHelp(stderr);
    return kExitBadArguments;
  }

  const std::optional<std::string> inputName = FindInputFile(kInputName);
  if (!inputName) {
    std::fprintf(stderr, "StockPost.exe: %s not found in the working directory\n", kInputName);
    return kExitFileUnreadable;
  }
  std::string content;
  if (!ReadWholeFile(*inputName, content)) {
    std::fprintf(stderr, "StockPost.exe: %s cannot be read: %s\n", inputName->c_str(),
                 std::strerror(errno));
    return kExitFileUnreadable;
  }

  const std::string postedAt = UtcNow();
  std::string journalLines;
  int posted = 0;
  int rejected = 0;
  bool headerSeen = false;
  int lineNumber = 0;
  vexilo::TextLines lines(content);
  std::string_view line;
  while (lines.Next(line)) {
    ++lineNumber;
    if (line.size() < vexilo::kShortestDataLine) continue;
    if (!headerSeen) {
      headerSeen = true;
      continue;
    }
    std::string journalLine;
    std::string reason;
    if (BuildJournalLine(line, lineNumber, postedAt, journalLine, reason)) {
      journalLines += journalLine;
      ++posted;
    } else {
      ++rejected;
      std::fprintf(stderr, "StockPost.exe: %s line %d rejected: %s\n", inputName->c_str(),
                   lineNumber, reason.c_str());
    }
  }

  if (posted > 0) {
    const int appended = AppendToJournal(journalLines);
    if (appended != kExitPosted) return appended;
  }

  if (rejected > 0) {
    std::fprintf(stderr, "StockPost.exe: %d of %d lines rejected\n", rejected, rejected + posted);
    return kExitLinesRejected;
  }
  return kExitPosted;
}
