// Windows path texts mapped onto the Linux file system under one root.
//
// A path text is split on '\' and '/'. Empty components (doubled or trailing
// separators) and "." are dropped; ".." is refused, so a mapped path never
// leaves the root it starts from. Trailing blanks of a component are dropped,
// as Windows drops them. Each component that exists is then looked up among
// the directory's entries without regard to case; from the first component
// that does not exist on, the rest is used as written.
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dir_listings.h"
#include "platform/path_internal.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

namespace {

constexpr const char* kDefaultRoot = "/var/lib/vexilo";
constexpr const char* kShareDirectory = "UNC";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsEntryOfKind(const std::string& linuxPath, EntryKind kind) {
  struct stat st {};
  if (::lstat(linuxPath.c_str(), &st) != 0) return false;
  return kind == EntryKind::Any || S_ISREG(st.st_mode);
}

std::string Join(const std::string& base, std::string_view name) {
  if (base.empty()) return std::string(name);
  if (base.back() == '/') return base + std::string(name);
  return base + "/" + std::string(name);
}

// Splits the part of a path text after its root into components, dropping
// empty ones and "." and the trailing blanks of each. False when a component
// is ".." or could not be a Windows file name.
bool SplitComponents(std::string_view rest, std::vector<std::string>& components) {
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view part = rest.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    const std::size_t last = part.find_last_not_of(' ');
    if (last == std::string_view::npos) return false;  // nothing but blanks
    part = part.substr(0, last + 1);
    if (part == ".") continue;
    if (part == "..") return false;
    if (!IsWindowsFileName(part)) return false;
    components.emplace_back(part);
  }
  return true;
}

// Appends components to `base`, resolving each existing one without regard
// to case. `allExisted` says whether every component was found.
std::string Resolve(std::string base, const std::vector<std::string>& components,
                    bool* allExisted = nullptr) {
  bool existing = true;
  for (const std::string& component : components) {
    if (existing) {
      if (const auto entry =
              FindEntryIgnoringCase(base.empty() ? std::string(".") : base, component)) {
        base = Join(base, *entry);
        continue;
      }
      existing = false;
    }
    base = Join(base, component);
  }
  if (allExisted != nullptr) *allExisted = existing;
  return base;
}

// Within a lookup scope, the directory part of a rooted path text is
// resolved once and then only checked to be the same directory; the last
// component is looked up every time.
// The key under which a lookup scope keeps the directory part of a rooted
// path text: the root and the text up to its last component; nullopt when
// the path is not resolved through kept directories.
std::optional<std::string> KeptDirectoryKey(const PathParts& parts) {
  if (!ListingsKept() || parts.kind == PathKind::Relative || parts.components.empty())
    return std::nullopt;
  std::string key = Root();
  // A root given relative to the working directory is resolved afresh.
  if (key.empty() || key.front() != '/') return std::nullopt;
  for (const std::string& part : parts.prefix) key += '\\' + part;
  key += '\\';
  for (std::size_t i = 0; i + 1 < parts.components.size(); ++i) key += parts.components[i] + '\\';
  return key;
}

std::optional<std::string> MapWithKeptDirectory(const PathParts& parts, LeafStatus& leafStatus,
                                                bool replacing) {
  const std::optional<std::string> directoryKey = KeptDirectoryKey(parts);
  if (!directoryKey) return std::nullopt;
  const std::string& key = *directoryKey;
  const std::string& leaf = parts.components.back();
  if (replacing && KeptDirectoryUnchecked(key) != nullptr) {
    struct stat directoryStatus {};
    if (std::optional<std::string> directory = KeptDirectory(key, &directoryStatus)) {
      if (KeptListingLacks(*directory, leaf, directoryStatus)) {
        leafStatus.known = LeafStatus::Known::Absent;
        leafStatus.directoryKnown = true;
        leafStatus.directory = directoryStatus;
        return Join(*directory, leaf);
      }
    }
  }
  // The last component there as written: the path leads to it, and it is
  // what a fresh resolution would give (an exact name wins).
  bool leafAbsent = false;
  if (const std::string* kept = KeptDirectoryUnchecked(key)) {
    std::string mapped = Join(*kept, leaf);
    if (::lstat(mapped.c_str(), &leafStatus.status) == 0) {
      leafStatus.known = LeafStatus::Known::Present;
      return mapped;
    }
    leafAbsent = errno == ENOENT;
  }
  struct stat directoryStatus {};
  std::optional<std::string> directory = KeptDirectory(key, &directoryStatus);
  if (directory && leafAbsent) {
    // Not there as written: among the entries spelled otherwise.
    const std::optional<std::string> entry =
        FindInKeptListing(*directory, leaf, EntryKind::Any, &directoryStatus);
    if (!entry) leafStatus.known = LeafStatus::Known::Absent;
    leafStatus.directoryKnown = true;
    leafStatus.directory = directoryStatus;
    return Join(*directory, entry ? *entry : leaf);
  }
  if (!directory) {
    bool allExisted = false;
    const std::vector<std::string> directoryParts(parts.components.begin(),
                                                  parts.components.end() - 1);
    std::string resolved = Resolve(MapPrefix(parts), directoryParts, &allExisted);
    // A directory that does not exist (yet) is resolved afresh each time.
    if (!allExisted) return std::nullopt;
    KeepDirectory(key, resolved);
    directory = std::move(resolved);
  }
  return Resolve(*directory, {leaf});
}

}  // namespace

std::optional<std::string> FindEntryIgnoringCase(const std::string& directory,
                                                 std::string_view name, EntryKind kind) {
  if (IsEntryOfKind(Join(directory, name), kind)) return std::string(name);
  if (ListingsKept()) return FindInKeptListing(directory, name, kind);
  const UniqueDir dir(::opendir(directory.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view entryName(entry->d_name);
    if (!EqualIgnoringCase(entryName, name)) continue;
    // Several entries differing only in case cannot exist on Windows; pick
    // the smallest by bytes so that every call names the same one.
    if (found && entryName >= *found) continue;
    if (kind != EntryKind::Any && !IsEntryOfKind(Join(directory, entryName), kind)) continue;
    found = std::string(entryName);
  }
  return found;
}

std::string Root() {
  const char* value = std::getenv("VEXILO_ROOT");
  std::string root =
      (value != nullptr && *value != '\0') ? std::string(value) : std::string(kDefaultRoot);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

bool IsWindowsFileName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\' || c == '/' || c == ':') return false;
  }
  return true;
}

bool IsDrivePath(std::string_view pathText) {
  return pathText.size() >= 2 && pathText[1] == ':' &&
         ((pathText[0] >= 'A' && pathText[0] <= 'Z') || (pathText[0] >= 'a' && pathText[0] <= 'z'));
}

std::optional<PathParts> ParsePath(std::string_view pathText) {
  PathParts parts;
  std::string_view rest;
  if (IsDrivePath(pathText)) {
    // "C:" alone and "C:name" are relative to a drive's current directory,
    // which has no meaning here.
    if (pathText.size() < 3 || !IsSeparator(pathText[2])) return std::nullopt;
    parts.kind = PathKind::Drive;
    parts.prefix.push_back(std::string(1, static_cast<char>(pathText[0] & ~0x20)));
    rest = pathText.substr(3);
  } else if (pathText.size() >= 2 && IsSeparator(pathText[0]) && IsSeparator(pathText[1])) {
    parts.kind = PathKind::Share;
    std::vector<std::string> all;
    if (!SplitComponents(pathText.substr(2), all)) return std::nullopt;
    // The server must follow the two separators at once: "\\\C\Store" names
    // no server at all.
    if (pathText.size() < 3 || IsSeparator(pathText[2]) || all.size() < 2) return std::nullopt;
    parts.prefix = {kShareDirectory, all[0], all[1]};
    parts.components.assign(all.begin() + 2, all.end());
    return parts;
  } else if (!pathText.empty() && IsSeparator(pathText[0])) {
    // Rooted on the current drive: no current drive here.
    return std::nullopt;
  } else {
    parts.kind = PathKind::Relative;
    rest = pathText;
  }
  if (!SplitComponents(rest, parts.components)) return std::nullopt;
  if (parts.kind == PathKind::Relative && parts.components.empty()) return std::nullopt;
  return parts;
}

std::optional<std::string> KeptPathGuess(const PathParts& parts) {
  const std::optional<std::string> key = KeptDirectoryKey(parts);
  if (!key) return std::nullopt;
  const std::string* directory = KeptDirectoryUnchecked(*key);
  if (directory == nullptr) return std::nullopt;
  return Join(*directory, parts.components.back());
}

std::string MapPrefix(const PathParts& parts) {
  if (parts.kind == PathKind::Relative) return std::string();
  return Resolve(Root(), parts.prefix);
}

std::optional<std::string> MapPath(std::string_view pathText) {
  LeafStatus ignored;
  return MapPath(pathText, ignored);
}

std::optional<std::string> MapPath(std::string_view pathText, LeafStatus& leaf, bool replacing) {
  leaf = LeafStatus{};
  const std::optional<PathParts> parts = ParsePath(pathText);
  if (!parts) return std::nullopt;
  return MapParts(*parts, leaf, replacing);
}

std::string MapParts(const PathParts& parts, LeafStatus& leaf, bool replacing) {
  leaf = LeafStatus{};
  if (std::optional<std::string> kept = MapWithKeptDirectory(parts, leaf, replacing))
    return std::move(*kept);
  leaf = LeafStatus{};
  std::string mapped = Resolve(MapPrefix(parts), parts.components);
  if (mapped.empty()) return std::string(1, '.');
  return mapped;
}

}  // namespace vexilo::platform
