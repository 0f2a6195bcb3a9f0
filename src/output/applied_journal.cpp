#include "output/applied_journal.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

#include "platform/system.h"

namespace vexilo {

namespace {

constexpr std::uint32_t kNoLine = std::numeric_limits<std::uint32_t>::max();

// The number a digest is filed under: its first 16 hex digits, which are as
// good as random; anything else (a line written by hand) by a hash.
std::uint64_t DigestKey(std::string_view digest) {
  constexpr std::size_t kDigits = 16;
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    const char c = i < digest.size() ? digest[i] : '\0';
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    if (value < 0) return std::hash<std::string_view>{}(digest);
    key = (key << 4) | static_cast<std::uint64_t>(value);
  }
  return key;
}

}  // namespace

AppliedJournal::AppliedJournal(std::string pathText, std::string runId)
    : runId_(std::move(runId)), file_(std::move(pathText)) {}

std::string AppliedJournal::EventLine(const std::string& time, const FileIdentity& file,
                                      const JournalEvent& event) const {
  return FormatEventLine(time, runId_, file, event);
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
  const platform::OpResult written = file_.AppendLine(line, durable);
  if (!written) error = written.error;
  return written.ok;
}

AppliedJournal::Past AppliedJournal::After(Past before, std::string_view event) {
  if (event == "begin") return Past::Begun;
  // Given to a program whose work cannot be taken back: only an outcome
  // after it says what became of the file.
  if (event == "handed-off") return Past::HandedOff;
  // Used up either way: a failed hand-off must not be handed off again.
  if (event == "applied" || event == "failed") return Past::AppliedNotConsumed;
  // Finished with: consumed, or left waiting for a run to take it afresh.
  if (event == "consumed" || event == "left-waiting") return Past::None;
  // An event this program does not know (a later version's) changes
  // nothing it could act on.
  return before;
}

void AppliedJournal::Fold(FileState& state, const JournalLine& line) const {
  state.past = After(state.past, line.event.event);
  if (line.event.event == "applied" || line.event.event == "failed" ||
      line.event.event == "handed-off") {
    state.applied = line.event;
  }
}

AppliedJournal::Past AppliedJournal::Lookup(const FileIdentity& file, JournalEvent& applied) const {
  // The lines of this digest are read now, once: a file whose content came
  // before under other names costs one reading of those lines in a run, not
  // one for every file. A journal that is no longer what was read (edited
  // in place) is read again from its start, once.
  for (int attempt = 0;; ++attempt) {
    if (!Refresh()) return Past::Unreadable;
    const Reading reading = ReadUnread(DigestKey(file.digest));
    if (reading == Reading::Done) break;
    if (reading == Reading::Failed) return Past::Unreadable;
    if (attempt > 0) {
      readError_ = "it changes while it is read";
      return Past::Unreadable;
    }
    index_ = Index{};
  }
  const std::string key = IdentityKey(file);
  FileState state;
  if (const auto known = index_.files.find(key); known != index_.files.end()) state = known->second;
  // A last line without its line feed says something only when it is whole.
  if (!index_.lastLine.empty()) {
    JournalLine line;
    if (ParseEventLine(index_.lastLine, line) && line.namesFile && IdentityKey(line.file) == key) {
      Fold(state, line);
    }
  }
  if (state.past == Past::AppliedNotConsumed) {
    applied.event = state.applied.event;
    applied.records = state.applied.records;
    applied.of = state.applied.of;
  } else if (state.past == Past::HandedOff) {
    applied.event = state.applied.event;
    applied.cause = state.applied.cause;
  }
  return state.past;
}

CompactionResult AppliedJournal::CompactWhenLarge(const CompactionLimits& limits) const {
  platform::FileVersion version;
  if (compactionFailed_ || file_.Status(version) != platform::ReadStatus::Ok ||
      version.size < limits.startAtBytes) {
    return {};
  }
  CompactionResult result = CompactJournal(file_.PathText(), limits);
  compactionFailed_ = result.failed;
  // Read afresh: the lines filed may have moved.
  if (result.compacted) index_ = Index{};
  return result;
}

bool AppliedJournal::Refresh() const {
  // The bytes just before where reading stopped are read again: a journal
  // that is not the same file up to there is read from its start.
  if (index_.read) {
    std::string before;
    platform::FileVersion version;
    const platform::ReadStatus status =
        file_.ReadRange(index_.end - static_cast<std::int64_t>(index_.bytesBeforeEnd.size()),
                        index_.bytesBeforeEnd.size(), before, version);
    if (status == platform::ReadStatus::Ok && version.device == index_.device &&
        version.inode == index_.inode && version.size >= index_.end &&
        before == index_.bytesBeforeEnd) {
      const Reading reading = ReadNew(index_.end);
      if (reading == Reading::Done) return true;
      if (reading == Reading::Failed) {
        index_ = Index{};
        return false;
      }
    }
    index_ = Index{};
  }
  const Reading reading = ReadNew(0);
  if (reading == Reading::Done) return true;
  index_ = Index{};
  if (reading == Reading::Failed) return false;
  readError_ = "it changes while it is read";
  return false;
}

namespace {

// Each line's start in the journal, as the pieces read from `start` on
// come.
class OffsetLines {
 public:
  explicit OffsetLines(std::int64_t start) : lineStart_(start) {}
  template <typename Callback>
  void Feed(std::string_view piece, Callback&& line) {
    for (std::size_t feed = piece.find('\n'); feed != std::string_view::npos;
         feed = piece.find('\n')) {
      if (pending_.empty()) {
        line(piece.substr(0, feed), lineStart_);
        lineStart_ += static_cast<std::int64_t>(feed) + 1;
      } else {
        pending_.append(piece.substr(0, feed));
        line(std::string_view(pending_), lineStart_);
        lineStart_ += static_cast<std::int64_t>(pending_.size()) + 1;
        pending_.clear();
      }
      piece.remove_prefix(feed + 1);
    }
    pending_.append(piece);
  }
  // After the last line feed.
  std::int64_t End() const { return lineStart_; }
  std::string& Pending() { return pending_; }

 private:
  std::int64_t lineStart_;
  std::string pending_;
};

}  // namespace

AppliedJournal::Reading AppliedJournal::ReadNew(std::int64_t from) const {
  // Enough to hold the last few lines whole: a journal rewritten in place
  // (an edit) rather than appended to differs there.
  constexpr std::int64_t kKeptBytes = 1024;
  OffsetLines lines(from);
  platform::FileVersion version;
  const platform::ReadStatus status = file_.ReadInPieces(
      from,
      [&](std::string_view piece) {
        lines.Feed(piece,
                   [this](std::string_view line, std::int64_t offset) { File(line, offset); });
      },
      version);
  if (status == platform::ReadStatus::Failed) {
    readError_ = file_.Error();
    return Reading::Failed;
  }
  // A journal not made yet knows nothing, rightly: nothing was applied here.
  // One that went since it was read is read afresh.
  if (status == platform::ReadStatus::Missing) return from == 0 ? Reading::Done : Reading::Changed;
  if (index_.read && (version.device != index_.device || version.inode != index_.inode)) {
    return Reading::Changed;
  }
  index_.read = true;
  index_.device = version.device;
  index_.inode = version.inode;
  index_.end = lines.End();
  index_.lastLine = std::move(lines.Pending());
  const std::int64_t keep = std::min(index_.end, kKeptBytes);
  platform::FileVersion again;
  if (file_.ReadRange(index_.end - keep, static_cast<std::size_t>(keep), index_.bytesBeforeEnd,
                      again) != platform::ReadStatus::Ok ||
      again.device != index_.device || again.inode != index_.inode) {
    return Reading::Changed;
  }
  return Reading::Done;
}

// One complete line, filed under its digest unread. A line written
// otherwise than this program writes (an edit, another tool) is read now to
// learn its digest; one that cannot be read is a bad line.
void AppliedJournal::File(std::string_view line, std::int64_t offset) const {
  std::string_view digest = DigestOf(line);
  JournalLine parsed;
  if (digest.empty()) {
    if (!ParseEventLine(line, parsed)) {
      ++index_.badLines;
      return;
    }
    if (!parsed.namesFile) return;
    digest = parsed.file.digest;
  }
  const auto number = static_cast<std::uint32_t>(index_.lines.size());
  index_.lines.push_back({offset, static_cast<std::uint32_t>(line.size()), kNoLine});
  const auto [chain, added] =
      index_.unread.try_emplace(DigestKey(digest), Index::Chain{number, number});
  if (!added) {
    index_.lines[chain->second.last].next = number;
    chain->second.last = number;
  }
}

AppliedJournal::Reading AppliedJournal::ReadUnread(std::uint64_t key) const {
  // Lines near each other are read together.
  constexpr std::int64_t kSpan = std::int64_t{1} << 18;
  const auto chain = index_.unread.find(key);
  if (chain == index_.unread.end()) return Reading::Done;
  std::string bytes;
  std::int64_t bytesAt = 0;
  JournalLine parsed;
  for (std::uint32_t n = chain->second.first; n != kNoLine; n = index_.lines[n].next) {
    const Index::Unread& line = index_.lines[n];
    const std::int64_t lineEnd = line.offset + line.length + 1;
    if (line.offset < bytesAt || lineEnd > bytesAt + static_cast<std::int64_t>(bytes.size())) {
      // From this line on, as far as the next lines of the chain lie within
      // reach.
      std::int64_t until = lineEnd;
      for (std::uint32_t m = line.next; m != kNoLine; m = index_.lines[m].next) {
        const std::int64_t end = index_.lines[m].offset + index_.lines[m].length + 1;
        if (end - line.offset > kSpan) break;
        until = std::max(until, end);
      }
      platform::FileVersion version;
      bytesAt = line.offset;
      if (file_.ReadRange(bytesAt, static_cast<std::size_t>(until - bytesAt), bytes, version) !=
          platform::ReadStatus::Ok) {
        readError_ = file_.Error();
        return Reading::Failed;
      }
      if (version.device != index_.device || version.inode != index_.inode ||
          static_cast<std::int64_t>(bytes.size()) != until - bytesAt) {
        return Reading::Changed;
      }
    }
    const std::string_view text = std::string_view(bytes).substr(
        static_cast<std::size_t>(line.offset - bytesAt), line.length + std::size_t{1});
    if (text.back() != '\n') return Reading::Changed;
    if (!ParseEventLine(text.substr(0, line.length), parsed)) {
      ++index_.badLines;
      continue;
    }
    // Filed under this digest: a line that no longer names it is no longer
    // the line that was filed.
    if (!parsed.namesFile || DigestKey(parsed.file.digest) != key) return Reading::Changed;
    Fold(index_.files[IdentityKey(parsed.file)], parsed);
  }
  index_.unread.erase(chain);
  return Reading::Done;
}

}  // namespace vexilo
