// The two file lists: the current kind's files in its archive directory and
// its files waiting in Inbound, one row per file (name, time, size).
#include "intake/file_lists.h"

#include <algorithm>
#include <string_view>

#include "platform/file_changes.h"
#include "platform/file_time.h"
#include "platform/find_files.h"
#include "platform/text_case.h"

namespace vexilo {
namespace {

constexpr int kFileCellMargin = 20;
constexpr int kFileColumnCount = 3;
constexpr const char* kFileListCaptions[kFileColumnCount] = {"FileName       ",
                                                             "DateModified       ", "Size  "};
// Names shorter than this in Inbound are not maintenance files: never listed
// (and never deleted: nothing leaves Inbound without a copy; they are named
// with the other entries nothing takes).
constexpr std::size_t kShortestInboundName = 5;

std::string SearchText(const std::string& directory, MaintenanceKind kind) {
  return directory + Info(kind).pattern;
}

bool BeginsWithFdn(std::string_view name) {
  if (name.size() < 3) return false;
  static constexpr std::string_view kFdn = "fdn";
  for (std::size_t i = 0; i < 3; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kFdn[i]) return false;
  }
  return true;
}

void PutFileRow(Run& run, CSortListCtrl& list, int row, const platform::DirEntry& entry) {
  PutFileListCell(run, list, row, 0, entry.name);
  PutFileListCell(run, list, row, 1, platform::FormatFileTime(entry.status.lastWrite));
  PutFileListCell(run, list, row, 2, std::to_string(entry.status.size));
}

// The digits after the last dot, when there are some and nothing else.
std::string_view NumericSuffix(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
  const std::string_view suffix = name.substr(dot + 1);
  for (const char c : suffix) {
    if (c < '0' || c > '9') return {};
  }
  return suffix;
}

// Compares two runs of digits by value, however long they are.
int CompareNumbers(std::string_view a, std::string_view b) {
  a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
  b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Newest first, as the lists show them.
void SortNewestFirst(std::vector<platform::DirEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const platform::DirEntry& a, const platform::DirEntry& b) {
                     return CompareMaintenanceNames(a.name, b.name) > 0;
                   });
}

}  // namespace

int CompareMaintenanceNames(std::string_view a, std::string_view b) {
  const std::string_view numberA = NumericSuffix(a);
  const std::string_view numberB = NumericSuffix(b);
  if (!numberA.empty() && !numberB.empty()) {
    if (const int byValue = CompareNumbers(numberA, numberB); byValue != 0) return byValue;
  }
  if (const int byName = platform::CompareIgnoringCase(a, b); byName != 0) return byName;
  return a.compare(b);
}

MaintenanceKind ChosenKind(const RunState& state) {
  MaintenanceKind chosen = MaintenanceKind::FDN;
  for (MaintenanceKind kind : {MaintenanceKind::PRS, MaintenanceKind::EXE, MaintenanceKind::GIV,
                               MaintenanceKind::FDS, MaintenanceKind::EXP, MaintenanceKind::PLM}) {
    if (state.IsCurrent(kind)) chosen = kind;
  }
  return chosen;
}

void SetupFileListColumns(Run& run, CSortListCtrl& list) {
  (void)run;
  list.SetAltTextColour(Rgb(0, 0, 0));
  list.SetAltBackColour(Rgb(255, 255, 180));
  list.SetExtendedStyle(kExStyleGridLines | kExStyleFullRowSelect);
  list.DeleteAllRows();
  list.DeleteAllColumns();
  for (int column = 0; column < kFileColumnCount; ++column) {
    list.AddColumn(kFileListCaptions[column], column);
  }
  list.FillWidthRecord();
}

int ListArchiveFiles(Run& run) {
  const MaintenanceKind kind = ChosenKind(run.state);
  const std::string search = SearchText(run.paths.*(Info(kind).archiveDir), kind);
  run.view.SetStatusText(kArchiveStatusText, search);
  // An unattended run shows no list and takes its files from Inbound only:
  // the archive directory, which may hold thousands of other files, is not
  // searched for rows nobody sees (its own generations are found by name
  // when a file is archived).
  if (run.state.unattended) return 0;

  // Only regular files are maintenance files; the search yields them with
  // their status already read, so an entry it could not read never shows up.
  std::string error;
  std::vector<platform::DirEntry> entries = platform::FindFiles(search, true, &error);
  if (!error.empty()) run.Problem("Could not list [" + search + "]: " + error);
  if (entries.empty()) return 0;
  SortNewestFirst(entries);

  run.archive.DeleteAllRows();
  int row = 0;
  for (const platform::DirEntry& entry : entries) {
    PutFileRow(run, run.archive, row, entry);
    ++row;
  }
  return row;
}

void ListInboundFiles(Run& run) {
  const MaintenanceKind kind = ChosenKind(run.state);
  const std::string& inboundDir = run.paths.inboundDir;
  const std::string search = SearchText(inboundDir, kind);
  run.view.SetStatusText(kInboundStatusText, search);

  // A listing that fails is no answer: never "nothing waiting".
  std::string error;
  std::vector<platform::DirEntry> entries = platform::FindFiles(search, true, &error);
  if (!error.empty()) run.Problem("Could not list [" + search + "]: " + error);
  if (entries.empty()) return;
  SortNewestFirst(entries);

  run.inbound.DeleteAllRows();
  const bool fdnOnly = run.state.IsCurrent(MaintenanceKind::FDN);
  int row = 0;
  for (const platform::DirEntry& entry : entries) {
    if (entry.name.size() < kShortestInboundName) continue;
    // Another kind's pattern may have won the precedence while FDN is
    // current: keep that kind's files out of the FDN step.
    if (fdnOnly && !BeginsWithFdn(entry.name)) continue;
    PutFileRow(run, run.inbound, row, entry);
    ++row;
  }
}

std::vector<platform::PassedOver> UntakenInboundEntries(const StorePaths& paths,
                                                        MaintenanceKind kind, std::string* error) {
  const std::string search = SearchText(paths.inboundDir, kind);
  std::vector<platform::PassedOver> untaken = platform::PassedOverEntries(search, error);
  for (const platform::DirEntry& entry : platform::FindFiles(search, true)) {
    if (entry.name.size() < kShortestInboundName) {
      untaken.push_back({entry.name, "its name is shorter than 5 characters: rename it"});
    }
  }
  std::sort(
      untaken.begin(), untaken.end(),
      [](const platform::PassedOver& a, const platform::PassedOver& b) { return a.name < b.name; });
  return untaken;
}

void PutFileListCell(Run& run, CSortListCtrl& list, int row, int column, const std::string& text) {
  (void)run;
  list.PutCell(row, column, text);
  list.Widen(column, text, kFileCellMargin);
}

}  // namespace vexilo
