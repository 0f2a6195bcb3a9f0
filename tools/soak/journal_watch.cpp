/*
 * Reads the store's journal, its older generation and the stock tool's journal, taking only whole
 * lines added since the previous Update. StoreJournal keeps an inode, offset and tail per file, so
 * that it can tell an append from a replacement. It parses each line as JSON and drops any line
 * already seen, judged by a hash of time, run, event and file identity. It keeps per-file outcome
 * counts and the last event. StockJournal counts postings per item from each line's third tab
 * field. It starts over when its file shrinks.
 */
#include "journal_watch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

namespace vexilo::soak {

namespace {

// The bytes of `fd` from `offset` to its end.
std::string ReadFrom(int fd, off_t offset) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    // pread leaves the descriptor's offset alone. A read error ends the loop with the bytes read
    // so far.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return bytes;
}

}  // namespace

std::string IdentityKey(const std::string& file, std::int64_t size, const std::string& digest) {
  // For example, "a.fdn", 120 and "abc" give "a.fdn\n120\nabc".
  return file + '\n' + std::to_string(size) + '\n' + digest;
}

StoreJournal::StoreJournal(std::string path, std::string olderPath, std::string ignoredRun)
    : ignoredRun_(std::move(ignoredRun)) {
  current_.path = std::move(path);
  older_.path = std::move(olderPath);
}

std::vector<JournalLine> StoreJournal::Update() {
  std::vector<JournalLine> lines;
  Read(older_, lines);
  Read(current_, lines);
  return lines;
}

void StoreJournal::Read(Source& source, std::vector<JournalLine>& lines) {
  // O_NONBLOCK keeps the open from blocking if the path is a FIFO. Anything other than a regular
  // file is skipped below.
  const int fd = ::open(source.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // Appended to since the last read: only the new bytes. Replaced (a
  // compaction writes both files anew): all of it, from where the last
  // bytes read before turn up again, if they do.
  const bool appended = st.st_ino == source.inode && st.st_size >= source.offset;
  if (appended && st.st_size == source.offset) {
    ::close(fd);
    return;
  }
  if (!appended) source.offset = 0;
  source.inode = st.st_ino;
  std::string bytes = ReadFrom(fd, source.offset);
  ::close(fd);
  std::size_t begin = 0;
  // If the tail is not found, every line is taken. Repeats are still dropped by seen_ in Take.
  if (!appended && !source.tail.empty()) {
    const std::size_t seen = bytes.rfind(source.tail);
    if (seen != std::string::npos) begin = seen + source.tail.size();
  }
  // Whole lines only: a line still being written is read next time.
  const std::size_t end = bytes.rfind('\n');
  // A line still being written leaves the offset where it was.
  if (end == std::string::npos || end < begin) return;
  source.offset += static_cast<off_t>(end + 1);
  constexpr std::size_t kTail = 512;
  // The last up to 512 bytes ending at that newline. For example, end + 1 = 2000 keeps bytes 1488
  // to 1999.
  source.tail = bytes.substr(end + 1 > kTail ? end + 1 - kTail : 0, std::min(end + 1, kTail));
  while (begin <= end) {
    const std::size_t newline = bytes.find('\n', begin);
    Take(std::string_view(bytes).substr(begin, newline - begin), lines);
    begin = newline + 1;
  }
}

void StoreJournal::Take(std::string_view text, std::vector<JournalLine>& lines) {
  if (text.empty()) return;
  // A raw-text match avoids parsing the line. The parsed check further on also catches lines whose
  // text spells the field differently.
  if (!ignoredRun_.empty() && text.find("\"run\":\"" + ignoredRun_ + "\"") != std::string::npos)
    return;
  const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
  if (line.is_discarded() || !line.is_object()) {
    ++unreadable_;
    return;
  }
  const auto field = [&](const char* name) {
    const auto found = line.find(name);
    return found != line.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const auto size = line.find("size");
  if (size == line.end() || !size->is_number_integer()) {
    ++unreadable_;
    return;
  }
  if (!ignoredRun_.empty() && field("run") == ignoredRun_) return;
  JournalLine taken{IdentityKey(field("file"), size->get<std::int64_t>(), field("digest")),
                    field("event"), field("cause")};
  const std::uint64_t said = std::hash<std::string>{}(field("time") + '\t' + field("run") + '\t' +
                                                      taken.event + '\t' + taken.key);
  // Identical time, run, event and identity, read again from either file, is counted once.
  if (!seen_.insert(said).second) return;
  Known& known = known_[taken.key];
  // Only "applied" and "failed" count as outcomes; any event becomes the last.
  if (taken.event == "applied" || taken.event == "failed") ++known.outcomes;
  known.last = taken.event;
  lines.push_back(std::move(taken));
}

int StoreJournal::Outcomes(const std::string& key) const {
  const auto found = known_.find(key);
  return found == known_.end() ? 0 : found->second.outcomes;
}

std::string StoreJournal::LastEvent(const std::string& key) const {
  const auto found = known_.find(key);
  return found == known_.end() ? std::string() : found->second.last;
}

void StockJournal::Update() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  // A shorter file drops all counts and reads from the start.
  if (::fstat(fd, &st) == 0 && st.st_size < offset_) {
    // Cut back (a run that could not finish its write): count it all again.
    offset_ = 0;
    lines_ = 0;
    postings_.clear();
  }
  const std::string bytes = ReadFrom(fd, offset_);
  ::close(fd);
  const std::size_t end = bytes.rfind('\n');
  if (end == std::string::npos) return;
  offset_ += static_cast<off_t>(end + 1);
  std::size_t begin = 0;
  while (begin <= end) {
    const std::size_t newline = bytes.find('\n', begin);
    // posted-at, line, item, ...
    const std::size_t first = bytes.find('\t', begin);
    // Tabs past this line's newline are ignored. Example: "t\t4\tITEM00012\tx" yields "ITEM00012".
    // Lines with fewer than three tabs add to lines_ but post nothing.
    const std::size_t second = first < newline ? bytes.find('\t', first + 1) : std::string::npos;
    const std::size_t third = second < newline ? bytes.find('\t', second + 1) : std::string::npos;
    if (third < newline) ++postings_[bytes.substr(second + 1, third - second - 1)];
    ++lines_;
    begin = newline + 1;
  }
}

int StockJournal::Postings(const std::string& item) const {
  const auto found = postings_.find(item);
  return found == postings_.end() ? 0 : found->second;
}

}  // namespace vexilo::soak
