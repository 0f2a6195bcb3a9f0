// Compaction: one pass reads every line and follows each file's state, a
// second writes the lines kept into the new journal and weighs the lines
// moved, a third appends those to the older generation. The journal is read
// in pieces throughout, so a journal of any length is compacted in the
// memory of its files' states, not of its bytes.
#include "output/journal_compaction.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "output/applied_journal.h"
#include "output/journal_line.h"
#include "platform/atomic_write.h"
#include "platform/digest.h"
#include "platform/growing_file.h"
#include "platform/stale_temporaries.h"

namespace vexilo {

namespace {

using Past = AppliedJournal::Past;

CompactionLimits& Limits() {
  static CompactionLimits limits;
  return limits;
}

// What a line is to the compaction: a file's event (its file's number), or
// one of these.
constexpr std::uint32_t kBadLine = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoFile = kBadLine - 1;      // an event that names no whole file
constexpr std::uint32_t kKeptNoFile = kBadLine - 2;  // one kept: the last line of its kind

// One file's events as the first pass follows them.
struct FileEpisodes {
  Past past = Past::None;
  std::uint32_t currentStart = 0;  // the first line since it last was None
  std::uint32_t lastEpisode = 0;   // the first line of its last finished episode
  std::uint32_t lastLine = 0;
  bool kept = false;
  std::uint32_t keptFrom = 0;
};

// The last line of each kind, and of which file.
struct KindLast {
  std::uint32_t line = 0;
  std::uint32_t file = kNoFile;
};

class Compactor {
 public:
  Compactor(const std::string& pathText, const CompactionLimits& limits)
      : pathText_(pathText), limits_(limits), journal_(pathText) {}

  CompactionResult Run() {
    platform::FileVersion first;
    if (journal_.Status(first) == platform::ReadStatus::Missing) return result_;
    if (!Classify()) return Failed(readError_);
    // Nothing to move: left as it is.
    if (!ChooseKept()) return CompactionResult{};
    if (!WriteKept() || !AppendMoved()) return result_;
    // Nothing may have been appended meanwhile (the lock keeps other runs
    // out): a journal that changed keeps what it holds.
    platform::FileVersion now;
    if (journal_.Status(now) != platform::ReadStatus::Ok || now.device != version_.device ||
        now.inode != version_.inode || now.size != version_.size) {
      return Failed("it changed while it was compacted");
    }
    const platform::OpResult committed = kept_->Commit();
    if (!committed) return Failed(committed.error);
    result_.compacted = true;
    return result_;
  }

 private:
  CompactionResult Failed(const std::string& error) {
    result_.failed = true;
    result_.compacted = false;
    result_.error = error;
    return result_;
  }

  // Reads the journal from its start in pieces, each line to `line` with
  // its number (a last line without its line feed too); false, with
  // `readError_` set, when it cannot be read or is not the file the first
  // reading read.
  template <typename Callback>
  bool EachLine(Callback&& line) {
    LineSplitter lines;
    std::uint32_t number = 0;
    platform::FileVersion version;
    const auto take = [&](std::string_view text) { line(number++, text); };
    if (journal_.ReadInPieces(
            0, [&](std::string_view piece) { lines.Feed(piece, take); }, version) !=
        platform::ReadStatus::Ok) {
      readError_ = journal_.Error();
      return false;
    }
    if (!lines.Pending().empty()) line(number++, std::string_view(lines.Pending()));
    if (!versionRead_) {
      version_ = version;
      versionRead_ = true;
    } else if (version.device != version_.device || version.inode != version_.inode ||
               version.size != version_.size) {
      readError_ = "it changed while it was compacted";
      return false;
    }
    return true;
  }

  bool Classify() {
    std::unordered_map<std::string, std::uint32_t> fileNumbers;
    JournalLine parsed;
    return EachLine([&](std::uint32_t number, std::string_view text) {
      // A last line without its line feed that is whole counts, as it does
      // for a lookup; one torn by a crash is a bad line.
      if (!ParseEventLine(text, parsed)) {
        lineFile_.push_back(kBadLine);
        return;
      }
      if (!parsed.namesFile) {
        lineFile_.push_back(kNoFile);
        kindLast_[parsed.file.kind] = KindLast{number, kNoFile};
        return;
      }
      const auto [found, added] = fileNumbers.try_emplace(
          IdentityKey(parsed.file), static_cast<std::uint32_t>(files_.size()));
      if (added) files_.emplace_back();
      FileEpisodes& file = files_[found->second];
      if (file.past == Past::None) file.currentStart = number;
      file.past = AppliedJournal::After(file.past, parsed.event.event);
      if (file.past == Past::None) file.lastEpisode = file.currentStart;
      file.lastLine = number;
      lineFile_.push_back(found->second);
      kindLast_[parsed.file.kind] = KindLast{number, found->second};
    });
  }

  // Marks what is kept; false when every line would be.
  bool ChooseKept() {
    std::vector<std::uint32_t> finished;
    for (std::uint32_t i = 0; i < files_.size(); ++i) {
      FileEpisodes& file = files_[i];
      if (file.past != Past::None) {
        file.kept = true;
        file.keptFrom = file.currentStart;
      } else {
        finished.push_back(i);
      }
    }
    // The newest finished files: those whose last line came last.
    const std::size_t window = std::min(limits_.finishedFilesKept, finished.size());
    std::nth_element(finished.begin(), finished.begin() + static_cast<std::ptrdiff_t>(window),
                     finished.end(), [this](std::uint32_t a, std::uint32_t b) {
                       return files_[a].lastLine > files_[b].lastLine;
                     });
    finished.resize(window);
    for (const auto& [kind, last] : kindLast_) {
      if (last.file == kNoFile) {
        lineFile_[last.line] = kKeptNoFile;
      } else {
        finished.push_back(last.file);
      }
    }
    for (const std::uint32_t i : finished) {
      FileEpisodes& file = files_[i];
      if (file.kept) continue;
      file.kept = true;
      file.keptFrom = file.lastEpisode;
    }
    for (std::uint32_t number = 0; number < lineFile_.size(); ++number) {
      if (!Kept(number)) return true;
    }
    return false;
  }

  bool Kept(std::uint32_t number) const {
    if (number >= lineFile_.size()) return false;
    const std::uint32_t file = lineFile_[number];
    if (file == kKeptNoFile) return true;
    if (file == kBadLine || file == kNoFile) return false;
    return files_[file].kept && number >= files_[file].keptFrom;
  }

  // The new journal, written beside the old one (not committed yet), and the
  // weight and digest of the lines moved.
  bool WriteKept() {
    kept_ = std::make_unique<platform::AtomicFileWriter>(pathText_);
    platform::Sha256Stream moved;
    const bool read = EachLine([&](std::uint32_t number, std::string_view text) {
      if (Kept(number)) {
        kept_->Write(text);
        kept_->Write("\n");
        ++result_.linesKept;
      } else {
        moved.Update(text);
        moved.Update("\n");
        movedBytes_ += static_cast<std::int64_t>(text.size()) + 1;
        ++result_.linesMoved;
        if (number >= lineFile_.size() || lineFile_[number] == kBadLine) ++result_.badLines;
      }
    });
    if (!read) {
      Failed(readError_);
      return false;
    }
    movedDigest_ = moved.Hex();
    return true;
  }

  // The older generation with the moved lines at its end, unless it already
  // ends with them (a compaction killed before it replaced the journal).
  bool AppendMoved() {
    const std::string olderPath = OlderGenerationPath(pathText_);
    platform::GrowingFile older(olderPath);
    platform::FileVersion olderVersion;
    const platform::ReadStatus olderStatus = older.Status(olderVersion);
    if (olderStatus == platform::ReadStatus::Failed) {
      Failed("[" + olderPath + "]: " + older.Error());
      return false;
    }
    const std::int64_t olderSize = olderStatus == platform::ReadStatus::Ok ? olderVersion.size : 0;
    if (olderSize >= movedBytes_) {
      platform::Sha256Stream tail;
      platform::FileVersion ignored;
      if (older.ReadInPieces(
              olderSize - movedBytes_, [&tail](std::string_view piece) { tail.Update(piece); },
              ignored) == platform::ReadStatus::Ok &&
          tail.Hex() == movedDigest_) {
        return true;
      }
    }
    platform::AtomicFileWriter writer(olderPath);
    // Of the older lines, the newest that fit beside the moved ones, whole.
    const std::int64_t room = std::max<std::int64_t>(0, limits_.olderGenerationBytes - movedBytes_);
    char last = '\n';
    if (olderSize > 0 && room > 0) {
      const std::int64_t from = std::max<std::int64_t>(0, olderSize - room);
      bool skipping = from > 0;  // the part of a line before `from` goes
      platform::FileVersion ignored;
      const auto copy = [&](std::string_view piece) {
        if (skipping) {
          const std::size_t feed = piece.find('\n');
          if (feed == std::string_view::npos) return;
          piece.remove_prefix(feed + 1);
          skipping = false;
        }
        if (piece.empty()) return;
        writer.Write(piece);
        last = piece.back();
      };
      // From the byte before `from`: a line feed there means a line starts
      // at `from`.
      if (older.ReadInPieces(from > 0 ? from - 1 : 0, copy, ignored) != platform::ReadStatus::Ok) {
        Failed("[" + olderPath + "]: " + older.Error());
        return false;
      }
    }
    if (last != '\n') writer.Write("\n");
    // Of the moved lines, the newest that fit.
    std::int64_t skip = std::max<std::int64_t>(0, movedBytes_ - limits_.olderGenerationBytes);
    const bool read = EachLine([&](std::uint32_t number, std::string_view text) {
      if (Kept(number)) return;
      if (skip > 0) {
        skip -= static_cast<std::int64_t>(text.size()) + 1;
        return;
      }
      writer.Write(text);
      writer.Write("\n");
    });
    if (!read) {
      Failed(readError_);
      return false;
    }
    const platform::OpResult committed = writer.Commit();
    if (!committed) {
      Failed("[" + olderPath + "]: " + committed.error);
      return false;
    }
    return true;
  }

  std::string pathText_;
  CompactionLimits limits_;
  platform::GrowingFile journal_;
  platform::FileVersion version_;
  bool versionRead_ = false;
  std::string readError_;
  std::vector<std::uint32_t> lineFile_;  // each line's file, or kBadLine, kNoFile
  std::vector<FileEpisodes> files_;
  std::unordered_map<std::string, KindLast> kindLast_;
  std::unique_ptr<platform::AtomicFileWriter> kept_;
  std::int64_t movedBytes_ = 0;
  std::string movedDigest_;
  CompactionResult result_;
};

// The directory part of a path text, with its backslash.
std::string DirectoryText(const std::string& pathText) {
  const std::size_t slash = pathText.rfind('\\');
  return slash == std::string::npos ? std::string() : pathText.substr(0, slash + 1);
}

}  // namespace

const CompactionLimits& JournalCompactionLimits() { return Limits(); }

void SetJournalCompactionLimits(const CompactionLimits& limits) { Limits() = limits; }

std::string OlderGenerationPath(const std::string& journalPathText) {
  constexpr std::string_view kSuffix = ".jsonl";
  if (journalPathText.ends_with(kSuffix)) {
    return journalPathText.substr(0, journalPathText.size() - kSuffix.size()) + ".1" +
           std::string(kSuffix);
  }
  return journalPathText + ".1";
}

CompactionResult CompactJournal(const std::string& journalPathText,
                                const CompactionLimits& limits) {
  // The temporary files of a compaction killed half-way go first.
  const std::string directory = DirectoryText(journalPathText);
  if (!directory.empty()) platform::RemoveStaleTemporaries(directory);
  return Compactor(journalPathText, limits).Run();
}

}  // namespace vexilo
