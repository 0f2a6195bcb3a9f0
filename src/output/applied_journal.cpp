#include "output/applied_journal.h"

#include <ctime>

#include "platform/system.h"

namespace vexilo {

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
  if (line.event.event == "applied" || line.event.event == "failed") state.applied = line.event;
}

AppliedJournal::Past AppliedJournal::Lookup(const FileIdentity& file, JournalEvent& applied) const {
  if (!Refresh()) return Past::Unreadable;
  const std::string key = IdentityKey(file);
  // The lines of this digest are read now, once: a file whose content came
  // before under other names costs one reading of those lines in a run, not
  // one for every file.
  if (const auto unread = index_.unread.find(file.digest); unread != index_.unread.end()) {
    JournalLine line;
    for (const LineRef& ref : unread->second) {
      if (!ParseEventLine(index_.Line(ref), line)) {
        ++index_.badLines;
      } else if (line.namesFile) {
        Fold(index_.files[IdentityKey(line.file)], line);
      }
    }
    index_.unread.erase(unread);
  }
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
  }
  return state.past;
}

CompactionResult AppliedJournal::CompactWhenLarge(const CompactionLimits& limits) const {
  platform::FileVersion version;
  if (file_.Status(version) != platform::ReadStatus::Ok || version.size < limits.startAtBytes) {
    return {};
  }
  CompactionResult result = CompactJournal(file_.PathText(), limits);
  // Read afresh: the lines filed may have moved.
  if (result.compacted) index_ = Index{};
  return result;
}

std::string_view AppliedJournal::Index::Line(const LineRef& ref) const {
  return std::string_view(reads[ref.read]).substr(ref.offset, ref.length);
}

bool AppliedJournal::Refresh() const {
  // The bytes just before where reading stopped are read again: a journal
  // that is not the same file up to there is read from its start.
  const std::int64_t overlap = static_cast<std::int64_t>(index_.bytesBeforeEnd.size());
  std::string bytes;
  platform::FileVersion version;
  if (index_.read) {
    const platform::ReadStatus status = file_.ReadFrom(index_.end - overlap, bytes, version);
    if (status == platform::ReadStatus::Ok && version.device == index_.device &&
        version.inode == index_.inode && version.size >= index_.end &&
        bytes.compare(0, static_cast<std::size_t>(overlap), index_.bytesBeforeEnd) == 0) {
      Take(std::move(bytes), static_cast<std::size_t>(overlap));
      return true;
    }
    index_ = Index{};
  }
  const platform::ReadStatus status = file_.ReadFrom(0, bytes, version);
  if (status == platform::ReadStatus::Failed) {
    readError_ = file_.Error();
    return false;
  }
  // A journal not made yet knows nothing, rightly: nothing was applied here.
  if (status != platform::ReadStatus::Ok) return true;
  index_.read = true;
  index_.device = version.device;
  index_.inode = version.inode;
  Take(std::move(bytes), 0);
  return true;
}

// Files every complete line that follows `end` under its digest. A last
// line without a line feed is kept aside and read again next time, when it
// may have been finished.
void AppliedJournal::Take(std::string bytes, std::size_t from) const {
  // Enough to hold the last few lines whole: a journal rewritten in place
  // (an edit) rather than appended to differs there.
  constexpr std::size_t kKeptBytes = 1024;
  bytes.erase(0, from);
  const std::size_t lastFeed = bytes.rfind('\n');
  const std::size_t complete = lastFeed == std::string::npos ? 0 : lastFeed + 1;
  index_.lastLine = bytes.substr(complete);
  index_.end += static_cast<std::int64_t>(complete);
  index_.bytesBeforeEnd.append(bytes, 0, complete);
  if (index_.bytesBeforeEnd.size() > kKeptBytes) {
    index_.bytesBeforeEnd.erase(0, index_.bytesBeforeEnd.size() - kKeptBytes);
  }
  const auto read = static_cast<std::uint32_t>(index_.reads.size());
  bool kept = false;
  for (std::size_t at = 0; at < complete;) {
    const std::size_t feed = bytes.find('\n', at);
    kept = File(std::string_view(bytes).substr(at, feed - at),
                LineRef{read, static_cast<std::uint32_t>(feed - at), at}) ||
           kept;
    at = feed + 1;
  }
  if (kept) {
    bytes.resize(complete);
    index_.reads.push_back(std::move(bytes));
  }
}

// One complete line, filed under its digest unread. A line written
// otherwise than this program writes (an edit, another tool) is read now to
// learn its digest; one that cannot be read is a bad line.
bool AppliedJournal::File(std::string_view line, LineRef ref) const {
  std::string_view digest = DigestOf(line);
  JournalLine parsed;
  if (digest.empty()) {
    if (!ParseEventLine(line, parsed)) {
      ++index_.badLines;
      return false;
    }
    if (!parsed.namesFile) return false;
    digest = parsed.file.digest;
  }
  index_.unread[std::string(digest)].push_back(ref);
  return true;
}

}  // namespace vexilo
