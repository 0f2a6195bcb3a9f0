#include "cli/store_status.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kinds.h"
#include "app/store_paths.h"
#include "cli/headless_view.h"
#include "control/kind_table.h"
#include "intake/file_lists.h"
#include "output/journal_line.h"
#include "platform/file_status.h"
#include "platform/find_files.h"
#include "platform/growing_file.h"
#include "platform/guarded_read.h"
#include "platform/paths.h"
#include "platform/printable.h"
#include "platform/system.h"

namespace vexilo {

namespace {

using nlohmann::json;

constexpr const char* kJournalName = "\\vexilo-journal.jsonl";

struct WaitingEntry {
  std::string name;
  std::int64_t size = 0;
  long long ageSeconds = 0;
  bool beingWritten = false;
};

struct KindStatus {
  const KindInfo* kind = nullptr;
  std::vector<WaitingEntry> waiting;  // oldest first, as a run takes them
  std::string listError;
  std::vector<platform::PassedOver> untaken;  // never taken: moved or renamed by hand
  std::optional<platform::DirEntry> newestArchive;
  std::string archiveDirectory;
  std::optional<json> lastEvent;
  std::optional<JournalLine> lastLine;  // the same event, its texts as bytes
  std::string journalError;             // the journal could not be read: why
};

// What the journal says for the status: the last event of each kind.
struct JournalSummary {
  struct Last {
    json event;
    JournalLine line;
  };
  std::map<std::string, Last> lastByKind;
  std::int64_t badLines = 0;
  std::string error;  // empty unless it could not be read
};

// A name as it can be shown on one line, every byte visible.
std::string Shown(const std::string& name) {
  return platform::PrintableText(name, platform::Unprintable::HexUpper, "\\");
}

std::string Utc(std::time_t t) { return platform::FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ"); }

// The line's members as JSON, as the line holds them (a text that is not
// UTF-8 with its "_hex" member beside it).
json AsJson(const std::vector<JsonMember>& members) {
  json object = json::object();
  for (const JsonMember& member : members) {
    switch (member.type) {
      case JsonMember::Type::Text:
        object[member.key] = member.text;
        break;
      case JsonMember::Type::Integer:
        object[member.key] = member.number;
        break;
      case JsonMember::Type::Other:
        object[member.key] = json::parse(member.text, nullptr, false);
        break;
    }
  }
  return object;
}

// The last journal event of each kind. The journal is read as bytes, in
// pieces (it may be long), never waiting for a pipe in its place; a line that
// is not an event is counted and passed over. A last line without its line
// feed (a run may be writing it) counts only when it is whole.
JournalSummary ReadJournal(const std::string& journalPathText) {
  JournalSummary summary;
  platform::GrowingFile file(journalPathText);
  LineSplitter lines;
  JournalLine parsed;
  std::vector<JsonMember> members;
  const auto take = [&](std::string_view line, bool last) {
    if (!ParseEventLine(line, parsed) || !ParseFlatObject(line, members)) {
      if (!last) ++summary.badLines;
      return;
    }
    summary.lastByKind[parsed.file.kind] = JournalSummary::Last{AsJson(members), parsed};
  };
  platform::FileVersion version;
  const platform::ReadStatus status = file.ReadInPieces(
      0,
      [&](std::string_view piece) {
        lines.Feed(piece, [&](std::string_view line) { take(line, false); });
      },
      version);
  if (status == platform::ReadStatus::Failed) {
    summary = JournalSummary{};
    summary.error = file.Error();
    return summary;
  }
  if (!lines.Pending().empty()) take(lines.Pending(), true);
  return summary;
}

KindStatus StatusOf(const KindInfo& kind, const StorePaths& paths, std::time_t now,
                    const JournalSummary& journal) {
  KindStatus status;
  status.kind = &kind;
  std::vector<platform::DirEntry> entries =
      platform::FindFiles(paths.inboundDir + kind.pattern, true, &status.listError);
  std::sort(entries.begin(), entries.end(),
            [](const platform::DirEntry& a, const platform::DirEntry& b) {
              return CompareMaintenanceNames(a.name, b.name) < 0;
            });
  status.untaken = UntakenInboundEntries(paths, kind.kind);
  for (const platform::DirEntry& entry : entries) {
    // A name too short for a maintenance file is never taken: not waiting.
    if (std::any_of(status.untaken.begin(), status.untaken.end(),
                    [&entry](const platform::PassedOver& u) { return u.name == entry.name; })) {
      continue;
    }
    status.waiting.push_back({entry.name, entry.status.size,
                              static_cast<long long>(now - entry.status.lastWrite),
                              platform::IsOpenForWriting(paths.inboundDir + entry.name)});
  }
  // Where the run keeps what it applied: the kind's own family (PLM keeps
  // its copies under PLMmnt, though it lists the GIV files of GIVmnt).
  const ArchivePolicy& kept = Behaviour(kind.kind).archive;
  status.archiveDirectory = paths.*(kept.directory != nullptr ? kept.directory : kind.archiveDir);
  for (platform::DirEntry& entry :
       platform::FindFiles(status.archiveDirectory + kind.pattern, true)) {
    if (!status.newestArchive || entry.status.lastWrite > status.newestArchive->status.lastWrite) {
      status.newestArchive = std::move(entry);
    }
  }
  if (const auto found = journal.lastByKind.find(kind.name); found != journal.lastByKind.end()) {
    status.lastEvent = found->second.event;
    status.lastLine = found->second.line;
  }
  status.journalError = journal.error;
  return status;
}

json AsJson(const KindStatus& s) {
  json waiting = json::array();
  for (const WaitingEntry& w : s.waiting) {
    waiting.push_back({{"file", w.name},
                       {"size", w.size},
                       {"age", w.ageSeconds},
                       {"being_written", w.beingWritten}});
  }
  json untaken = json::array();
  for (const platform::PassedOver& u : s.untaken) {
    untaken.push_back({{"file", Shown(u.name)}, {"why", u.why}});
  }
  json out = {{"kind", s.kind->name}, {"waiting", waiting}, {"never_taken", untaken}};
  if (!s.listError.empty()) out["error"] = s.listError;
  if (s.newestArchive) {
    out["newest_archive"] = {{"path", s.archiveDirectory + s.newestArchive->name},
                             {"time", Utc(s.newestArchive->status.lastWrite)}};
  } else {
    out["newest_archive"] = nullptr;
  }
  out["last_event"] = s.lastEvent ? *s.lastEvent : json(nullptr);
  if (!s.journalError.empty()) out["journal_error"] = s.journalError;
  return out;
}

void PrintText(const KindStatus& s, std::FILE* out) {
  const char* name = s.kind->name;
  if (!s.listError.empty())
    std::fprintf(out, "%s  Inbound could not be listed: %s\n", name, s.listError.c_str());
  std::fprintf(out, "%s  waiting: %zu\n", name, s.waiting.size());
  for (const WaitingEntry& w : s.waiting) {
    std::fprintf(out, "%s    %s  %lld bytes  %lld s old%s\n", name, w.name.c_str(),
                 static_cast<long long>(w.size), w.ageSeconds,
                 w.beingWritten ? "  still being written" : "");
  }
  for (const platform::PassedOver& u : s.untaken) {
    std::fprintf(out, "%s    %s  never taken: %s\n", name, Shown(u.name).c_str(), u.why);
  }
  if (s.newestArchive) {
    std::fprintf(out, "%s  newest archive: %s%s  %s\n", name, s.archiveDirectory.c_str(),
                 s.newestArchive->name.c_str(), Utc(s.newestArchive->status.lastWrite).c_str());
  } else {
    std::fprintf(out, "%s  newest archive: none\n", name);
  }
  if (s.lastLine) {
    const JournalLine& e = *s.lastLine;
    std::string line = e.time + "  " + e.event.event + "  " + e.file.file;
    if (s.lastEvent->contains("records") && s.lastEvent->contains("of"))
      line += "  " + std::to_string(e.event.records) + " of " + std::to_string(e.event.of);
    if (!e.event.cause.empty()) line += "  (" + e.event.cause + ")";
    std::fprintf(out, "%s  last journal event: %s\n", name, line.c_str());
  } else if (!s.journalError.empty()) {
    std::fprintf(out, "%s  last journal event: unknown (the journal cannot be read)\n", name);
  } else {
    std::fprintf(out, "%s  last journal event: none\n", name);
  }
}

}  // namespace

int PrintStoreStatus(const std::string& hostName, bool json, std::FILE* out, std::FILE* err) {
  const StorePaths paths = ComputeStorePaths(hostName, platform::ComputerName());
  if (!platform::DirectoryExists(paths.storeRoot)) {
    PrintError(err, "The store [" + paths.storeRoot + "] cannot be reached.");
    return 1;
  }
  const std::time_t now = std::time(nullptr);
  const std::string journalPath = paths.storeRoot + kJournalName;
  const JournalSummary journal = ReadJournal(journalPath);
  if (!json) std::fprintf(out, "Store %s\n", paths.storeRoot.c_str());
  // Lines of the journal that no reader can use are worth a look: said
  // with the status, or beside the JSON lines (which say one kind each).
  if (journal.badLines > 0) {
    const std::string said = "Journal  " + std::to_string(journal.badLines) + " bad " +
                             (journal.badLines == 1 ? "line" : "lines") + " skipped in " +
                             journalPath;
    if (json) {
      PrintWarning(err, said);
    } else {
      std::fprintf(out, "%s\n", said.c_str());
    }
  }
  // A status that could not see what waits is no all-clear.
  bool unseen = false;
  for (const KindInfo& kind : Kinds()) {
    const KindStatus status = StatusOf(kind, paths, now, journal);
    unseen = unseen || !status.listError.empty();
    if (json) {
      PrintJsonLine(out, AsJson(status));
    } else {
      PrintText(status, out);
    }
  }
  std::fflush(out);
  if (unseen) {
    PrintError(err, "The store's Inbound [" + paths.inboundDir + "] could not be listed.");
  }
  // What the journal says is part of the status: when it cannot be read,
  // the status is incomplete, and says why.
  if (!journal.error.empty()) {
    PrintError(err,
               "The store's journal [" + journalPath + "] cannot be read: " + journal.error + ".");
  }
  return unseen || !journal.error.empty() ? 1 : 0;
}

}  // namespace vexilo
