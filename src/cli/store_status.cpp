#include "cli/store_status.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/kinds.h"
#include "app/store_paths.h"
#include "cli/headless_view.h"
#include "control/kind_table.h"
#include "intake/file_lists.h"
#include "platform/file_status.h"
#include "platform/find_files.h"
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
};

// A name as it can be shown on one line, every byte visible.
std::string Shown(const std::string& name) {
  return platform::PrintableText(name, platform::Unprintable::HexUpper, "\\");
}

std::string Utc(std::time_t t) { return platform::FormatUtc(t, "%Y-%m-%dT%H:%M:%SZ"); }

// The last journal event of each kind. The journal is read line by line; a
// line that is not a whole object (a torn end) is passed over.
std::map<std::string, json> LastEvents(const std::string& journalPathText) {
  std::map<std::string, json> last;
  const std::optional<std::string> path = platform::MapPath(journalPathText);
  if (!path) return last;
  std::ifstream in(*path);
  std::string line;
  while (std::getline(in, line)) {
    json event = json::parse(line, nullptr, false);
    if (event.is_discarded() || !event.is_object() || !event.contains("kind") ||
        !event["kind"].is_string())
      continue;
    const std::string kind = event["kind"].get<std::string>();
    last[kind] = std::move(event);
  }
  return last;
}

KindStatus StatusOf(const KindInfo& kind, const StorePaths& paths, std::time_t now,
                    const std::map<std::string, json>& events) {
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
  if (const auto found = events.find(kind.name); found != events.end())
    status.lastEvent = found->second;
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
  return out;
}

std::string Text(const json& value, const char* key) {
  return value.contains(key) && value[key].is_string() ? value[key].get<std::string>()
                                                       : std::string();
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
  if (s.lastEvent) {
    const json& e = *s.lastEvent;
    std::string line = Text(e, "time") + "  " + Text(e, "event") + "  " + Text(e, "file");
    if (e.contains("records") && e.contains("of"))
      line += "  " + e["records"].dump() + " of " + e["of"].dump();
    if (!Text(e, "cause").empty()) line += "  (" + Text(e, "cause") + ")";
    std::fprintf(out, "%s  last journal event: %s\n", name, line.c_str());
  } else {
    std::fprintf(out, "%s  last journal event: none\n", name);
  }
}

}  // namespace

int PrintStoreStatus(const std::string& hostName, bool json, std::FILE* out, std::FILE* err) {
  const StorePaths paths = ComputeStorePaths(hostName, platform::ComputerName());
  if (!platform::DirectoryExists(paths.storeRoot)) {
    std::fprintf(err, "The store [%s] cannot be reached.\n", paths.storeRoot.c_str());
    return 1;
  }
  const std::time_t now = std::time(nullptr);
  const std::map<std::string, nlohmann::json> events = LastEvents(paths.storeRoot + kJournalName);
  if (!json) std::fprintf(out, "Store %s\n", paths.storeRoot.c_str());
  // A status that could not see what waits is no all-clear.
  bool unseen = false;
  for (const KindInfo& kind : Kinds()) {
    const KindStatus status = StatusOf(kind, paths, now, events);
    unseen = unseen || !status.listError.empty();
    if (json) {
      PrintJsonLine(out, AsJson(status));
    } else {
      PrintText(status, out);
    }
  }
  std::fflush(out);
  if (unseen) {
    std::fprintf(err, "The store's Inbound [%s] could not be listed.\n", paths.inboundDir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vexilo
