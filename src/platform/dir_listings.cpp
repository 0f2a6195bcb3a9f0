// Directory listings kept for the length of a lookup scope; see
// dir_listings.h for when a listing is trusted and why a stale one cannot
// make an operation overwrite or lose a file.
#include "platform/dir_listings.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <vector>

#include "platform/text_case.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

namespace {

// What says that a directory is still the one that was listed.
struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};

  bool operator==(const Stamp& other) const {
    return device == other.device && inode == other.inode && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
  }
};

struct Listing {
  Stamp stamp;
  // Case-folded name -> the entries with that folded name, in byte order.
  std::unordered_map<std::string, std::vector<std::string>> byFoldedName;
};

struct ResolvedDirectory {
  std::string linuxPath;
  dev_t device = 0;
  ino_t inode = 0;
};

struct KeptListings {
  int openScopes = 0;
  std::unordered_map<std::string, Listing> byDirectory;
  std::unordered_map<std::string, ResolvedDirectory> resolved;
};

// Per thread: a scope belongs to the thread that opened it.
KeptListings& Kept() {
  thread_local KeptListings kept;
  return kept;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldCase(c);
  return folded;
}

// The directory's stamp; a symbolic link to a directory is followed, as
// opendir follows it.
bool ReadStamp(const std::string& directory, Stamp& stamp) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp = Stamp{st.st_dev, st.st_ino, st.st_mtim};
  return true;
}

void AddName(Listing& listing, std::string_view name) {
  std::vector<std::string>& group = listing.byFoldedName[Folded(name)];
  const auto at = std::lower_bound(group.begin(), group.end(), name);
  if (at == group.end() || *at != name) group.insert(at, std::string(name));
}

void RemoveName(Listing& listing, std::string_view name) {
  const auto group = listing.byFoldedName.find(Folded(name));
  if (group == listing.byFoldedName.end()) return;
  const auto at = std::lower_bound(group->second.begin(), group->second.end(), name);
  if (at != group->second.end() && *at == name) group->second.erase(at);
  if (group->second.empty()) listing.byFoldedName.erase(group);
}

// Reads the directory afresh. The stamp is taken first, so a change made
// while the entries are read shows as a new stamp at the next look.
Listing* ReadListing(const std::string& directory) {
  KeptListings& kept = Kept();
  Listing listing;
  const UniqueDir dir(::opendir(directory.c_str()));
  if (!dir || !ReadStamp(directory, listing.stamp)) {
    kept.byDirectory.erase(directory);
    return nullptr;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    AddName(listing, entry->d_name);
  }
  if (errno != 0) {
    // A listing read only in part is no listing.
    kept.byDirectory.erase(directory);
    return nullptr;
  }
  Listing& stored = kept.byDirectory[directory];
  stored = std::move(listing);
  return &stored;
}

// The kept listing when the directory is unchanged since, else read again.
Listing* CurrentListing(const std::string& directory) {
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory);
  if (found != kept.byDirectory.end()) {
    Stamp now;
    if (ReadStamp(directory, now) && now == found->second.stamp) return &found->second;
  }
  return ReadListing(directory);
}

std::string JoinName(const std::string& directory, const std::string& name) {
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

}  // namespace

PathLookupScope::PathLookupScope() { ++Kept().openScopes; }

PathLookupScope::~PathLookupScope() {
  KeptListings& kept = Kept();
  if (--kept.openScopes == 0) {
    kept.byDirectory.clear();
    kept.resolved.clear();
  }
}

std::optional<std::string> KeptDirectory(const std::string& key) {
  KeptListings& kept = Kept();
  const auto found = kept.resolved.find(key);
  if (found == kept.resolved.end()) return std::nullopt;
  struct stat st {};
  if (::stat(found->second.linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_dev == found->second.device && st.st_ino == found->second.inode) {
    return found->second.linuxPath;
  }
  kept.resolved.erase(found);
  return std::nullopt;
}

void KeepDirectory(const std::string& key, const std::string& linuxDirectory) {
  KeptListings& kept = Kept();
  if (kept.openScopes == 0) return;
  struct stat st {};
  if (::stat(linuxDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  kept.resolved[key] = ResolvedDirectory{linuxDirectory, st.st_dev, st.st_ino};
}

bool ListingsKept() { return Kept().openScopes > 0; }

std::optional<std::string> FindInKeptListing(const std::string& directory, std::string_view name, EntryKind kind) {
  const std::string folded = Folded(name);
  Listing* listing = CurrentListing(directory);
  // A name offered by the listing that is gone means the listing is out of
  // date: read again once, then believe what is there.
  for (int pass = 0; pass < 2 && listing != nullptr; ++pass) {
    const auto group = listing->byFoldedName.find(folded);
    if (group == listing->byFoldedName.end()) return std::nullopt;
    bool vanished = false;
    for (const std::string& candidate : group->second) {
      struct stat st {};
      if (::lstat(JoinName(directory, candidate).c_str(), &st) != 0) {
        vanished = vanished || errno == ENOENT;
        continue;
      }
      if (kind == EntryKind::Any || S_ISREG(st.st_mode)) return candidate;
    }
    if (!vanished) return std::nullopt;
    listing = ReadListing(directory);
  }
  return std::nullopt;
}

ListingChange::ListingChange(std::string directory) : directory_(std::move(directory)) {
  KeptListings& kept = Kept();
  if (kept.openScopes == 0) return;
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  Stamp now;
  kept_ = ReadStamp(directory_, now) && now == found->second.stamp;
  if (!kept_) kept.byDirectory.erase(found);
}

void ListingChange::Added(std::string_view name) {
  if (!kept_) return;
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  AddName(found->second, name);
  if (!ReadStamp(directory_, found->second.stamp)) kept.byDirectory.erase(found);
}

void ListingChange::Removed(std::string_view name) {
  if (!kept_) return;
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  RemoveName(found->second, name);
  if (!ReadStamp(directory_, found->second.stamp)) kept.byDirectory.erase(found);
}

std::string DirectoryOf(const std::string& linuxPath) {
  const std::size_t slash = linuxPath.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return linuxPath.substr(0, slash);
}

std::string LastComponentOf(const std::string& linuxPath) {
  const std::size_t slash = linuxPath.rfind('/');
  return slash == std::string::npos ? linuxPath : linuxPath.substr(slash + 1);
}

}  // namespace vexilo::platform
