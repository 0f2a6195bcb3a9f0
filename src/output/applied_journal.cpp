#include "output/applied_journal.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>

#include "intake/text_lines.h"
#include "platform/guarded_read.h"
#include "platform/op_result.h"
#include "platform/system.h"

namespace vexilo {

namespace {

// A SHA-256 digest in hex.
constexpr std::size_t kDigestLength = 64;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool SameFile(const nlohmann::json& line, const FileIdentity& file) {
  return line.value("kind", "") == file.kind && line.value("file", "") == file.file &&
         line.value("size", std::int64_t{-1}) == file.size &&
         line.value("mtime", std::int64_t{-1}) == file.mtime &&
         line.value("digest", "") == file.digest;
}

}  // namespace

AppliedJournal::AppliedJournal(std::string pathText, std::string runId)
    : runId_(std::move(runId)), file_(std::move(pathText)) {}

namespace {

// Appends `text` as a JSON string when every byte is printable ASCII, as the
// JSON library writes it (only '"' and '\\' escaped); false, having
// appended nothing, for any other byte.
bool AppendPlainString(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  out.push_back('"');
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return true;
}

}  // namespace

std::string AppliedJournal::EventLine(const std::string& time, const FileIdentity& file,
                                      const JournalEvent& event) const {
  // Written here as the JSON library writes it (keys in order, no blanks)
  // when every text is plain ASCII, which names, digests and paths nearly
  // always are: a run writes three lines for every file it takes.
  std::string out;
  out.reserve(320);
  bool plain = true;
  const auto text = [&](const char* key, std::string_view value) {
    out += key;
    plain = plain && AppendPlainString(out, value);
  };
  const auto number = [&](const char* key, std::int64_t value) {
    out += key;
    out += std::to_string(value);
  };
  text("{\"archive\":", event.archive);
  text(",\"cause\":", event.cause);
  text(",\"digest\":", file.digest);
  text(",\"event\":", event.event);
  text(",\"file\":", file.file);
  text(",\"kind\":", file.kind);
  number(",\"mtime\":", file.mtime);
  number(",\"of\":", event.of);
  number(",\"records\":", event.records);
  text(",\"run\":", runId_);
  number(",\"size\":", file.size);
  text(",\"time\":", time);
  out += "}";
  if (plain) return out;
  const nlohmann::json line = {{"time", time},
                               {"run", runId_},
                               {"kind", file.kind},
                               {"file", file.file},
                               {"size", file.size},
                               {"mtime", file.mtime},
                               {"digest", file.digest},
                               {"event", event.event},
                               {"records", event.records},
                               {"of", event.of},
                               {"archive", event.archive},
                               {"cause", event.cause}};
  // Names and causes may hold any byte: invalid UTF-8 is replaced, never a
  // reason to lose the line.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool AppliedJournal::Append(const FileIdentity& file, const JournalEvent& event,
                            std::string& error) const {
  const std::string line =
      EventLine(platform::FormatUtc(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ"), file, event) + "\n";
  // A "begin" only says that a file is being applied: a file whose last
  // event is "begin" is applied again, and so is one the journal does not
  // know. Losing that line in a power cut therefore changes no outcome (at
  // most the notice that names the interrupted run), and the event that
  // always follows it after the apply ("applied", "failed", "left-waiting")
  // is synced and makes it durable with itself. Every other event is synced
  // at once: "applied" keeps a file from being applied twice, "consumed"
  // lets the same file be taken again later.
  const bool durable = event.event != "begin";
  const platform::OpResult written = file_.Append(line, durable);
  if (!written) error = written.error;
  return written.ok;
}

AppliedJournal::Past AppliedJournal::Lookup(const FileIdentity& file, JournalEvent& applied) const {
  if (!Refresh()) return Past::None;
  std::vector<std::string_view> lines;
  if (const auto found = index_.linesByDigest.find(file.digest);
      found != index_.linesByDigest.end()) {
    for (const LineRef& ref : found->second) lines.push_back(index_.Line(ref));
  }
  if (index_.lastLine.find(file.digest) != std::string::npos) lines.push_back(index_.lastLine);
  Past past = Past::None;
  for (const std::string_view text : lines) {
    // A line that does not parse (a torn last line) says nothing.
    const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object() || !SameFile(line, file)) continue;
    const std::string event = line.value("event", "");
    if (event == "begin") {
      past = Past::Begun;
    } else if (event == "handed-off") {
      // Given to a program whose work cannot be taken back: only an outcome
      // after it says what became of the file.
      past = Past::HandedOff;
      applied.event = event;
      applied.cause = line.value("cause", "");
    } else if (event == "applied" || event == "failed") {
      // Used up either way: a failed hand-off must not be handed off again.
      past = Past::AppliedNotConsumed;
      applied.event = event;
      applied.records = line.value("records", 0);
      applied.of = line.value("of", 0);
    } else {
      past = Past::None;  // consumed, left waiting, failed: finished with
    }
  }
  return past;
}

AppliedJournal::LineRef AppliedJournal::Index::Keep(std::string_view line) {
  // Lines go into large blocks, not a block each: a journal holds three
  // lines for every file the store ever took.
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < line.size()) {
    blocks.emplace_back();
    blocks.back().reserve(std::max(kBlock, line.size()));
  }
  std::string& block = blocks.back();
  const LineRef ref{static_cast<std::uint32_t>(blocks.size() - 1), block.size(), line.size()};
  block.append(line);
  return ref;
}

std::string_view AppliedJournal::Index::Line(const LineRef& ref) const {
  return std::string_view(blocks[ref.block]).substr(ref.offset, ref.length);
}

bool AppliedJournal::Refresh() const {
  // The bytes just before where reading stopped are read again: a journal
  // that is not the same file up to there is read from its start.
  const std::int64_t overlap = static_cast<std::int64_t>(index_.bytesBeforeEnd.size());
  std::string bytes;
  platform::FileVersion version;
  if (index_.read) {
    if (file_.ReadFrom(index_.end - overlap, bytes, version) == platform::ReadStatus::Ok &&
        version.device == index_.device && version.inode == index_.inode &&
        version.size >= index_.end &&
        bytes.compare(0, static_cast<std::size_t>(overlap), index_.bytesBeforeEnd) == 0) {
      Take(std::string_view(bytes).substr(static_cast<std::size_t>(overlap)));
      return true;
    }
    index_ = Index{};
  }
  if (file_.ReadFrom(0, bytes, version) != platform::ReadStatus::Ok) return false;
  index_.read = true;
  index_.device = version.device;
  index_.inode = version.inode;
  Take(bytes);
  return true;
}

// Indexes the bytes that follow `end`: every complete line by its digests.
// A last line without a line feed is kept aside and read again next time,
// when it may have been finished.
void AppliedJournal::Take(std::string_view bytes) const {
  // Enough to hold the last few lines whole: a journal rewritten in place
  // (an edit) rather than appended to differs there.
  constexpr std::size_t kKeptBytes = 1024;
  if (index_.ended) return;
  std::string_view text = bytes;
  std::size_t taken = 0;
  const std::size_t endOfText = text.find('\x1a');
  if (endOfText != std::string_view::npos) {
    text = text.substr(0, endOfText);
    index_.ended = true;
    taken = endOfText + 1;
  }
  const std::size_t lastFeed = text.rfind('\n');
  const std::size_t complete =
      index_.ended ? text.size() : (lastFeed == std::string_view::npos ? 0 : lastFeed + 1);
  if (!index_.ended) taken = complete;
  index_.lastLine = std::string(text.substr(complete));

  TextLines lines(text.substr(0, complete));
  std::string_view line;
  while (lines.Next(line)) {
    // Each run of exactly 64 hex digits may be the digest field; the line is
    // kept once, under each of them.
    std::optional<LineRef> kept;
    std::size_t run = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
      if (i < line.size() && IsHexDigit(line[i])) {
        ++run;
        continue;
      }
      if (run == kDigestLength) {
        if (!kept) kept = index_.Keep(line);
        index_.linesByDigest[std::string(line.substr(i - run, run))].push_back(*kept);
      }
      run = 0;
    }
  }
  index_.end += static_cast<std::int64_t>(taken);
  index_.bytesBeforeEnd += bytes.substr(0, taken);
  if (index_.bytesBeforeEnd.size() > kKeptBytes) {
    index_.bytesBeforeEnd.erase(0, index_.bytesBeforeEnd.size() - kKeptBytes);
  }
}

}  // namespace vexilo
