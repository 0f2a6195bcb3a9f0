// Directory listings kept for the length of a lookup scope; see
// dir_listings.h for when a listing is trusted and why a stale one cannot
// make an operation overwrite or lose a file.
#include "platform/dir_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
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
    return device == other.device && inode == other.inode &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// Hash and equality of names without regard to case, so that one lookup
// finds every entry spelled like a name.
struct FoldedHash {
  std::size_t operator()(std::string_view name) const {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : name) {
      hash ^= static_cast<unsigned char>(FoldCase(c));
      hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
  }
};
struct FoldedEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    return EqualIgnoringCase(a, b);
  }
};

// A directory's names as read, kept compact (a large archive directory holds
// thousands of names a lookup never asks for), and what this layer changed
// in it since.
struct Listing {
  Stamp stamp;
  std::string readNames;  // each name followed by '\0', in the order read
  std::unordered_multiset<std::string, FoldedHash, FoldedEqual> added;
  std::unordered_set<std::string> removed;  // names as read that are gone
  // The names as read, found by their folded hash, indexed only for the
  // first letters lookups have asked for: a lookup of an archive's own
  // generation names then hashes only the names that begin as they do,
  // not the thousands of other files a directory may hold.
  mutable std::unordered_multimap<std::size_t, std::uint32_t>
      index;  // folded hash -> where in readNames
  mutable std::bitset<256> indexedFirst;

  void IndexNamesBeginningWith(char first) const {
    const auto folded = static_cast<unsigned char>(FoldCase(first));
    if (indexedFirst.test(folded)) return;
    indexedFirst.set(folded);
    for (std::size_t at = 0; at < readNames.size();) {
      const std::string_view name(readNames.c_str() + at);
      if (!name.empty() && static_cast<unsigned char>(FoldCase(name[0])) == folded) {
        index.emplace(FoldedHash{}(name), static_cast<std::uint32_t>(at));
      }
      at += name.size() + 1;
    }
  }
  bool WasRead(std::string_view name) const {
    bool found = false;
    ForEachReadSpelling(name, [&](std::string_view entry) { found = found || entry == name; });
    return found;
  }
  // Every name as read, not removed since, equal to `name` without regard to case.
  template <typename Visit>
  void ForEachReadSpelling(std::string_view name, Visit visit) const {
    if (name.empty()) return;
    IndexNamesBeginningWith(name[0]);
    const auto [first, last] = index.equal_range(FoldedHash{}(name));
    for (auto at = first; at != last; ++at) {
      const std::string_view entry(readNames.c_str() + at->second);
      if (EqualIgnoringCase(entry, name) &&
          (removed.empty() || removed.count(std::string(entry)) == 0)) {
        visit(entry);
      }
    }
  }
  // Every entry spelled like `name`, the smallest by bytes first.
  std::vector<std::string> Spellings(std::string_view name) const {
    std::vector<std::string> spellings;
    ForEachReadSpelling(name, [&](std::string_view entry) { spellings.emplace_back(entry); });
    const auto [first, last] = added.equal_range(std::string(name));
    spellings.insert(spellings.end(), first, last);
    std::sort(spellings.begin(), spellings.end());
    return spellings;
  }
};

struct ResolvedDirectory {
  std::string linuxPath;
  dev_t device = 0;
  ino_t inode = 0;
};

// A directory's descriptor kept for its syncs.
struct SyncHandle {
  UniqueFd fd;
  dev_t device = 0;
  ino_t inode = 0;
};

struct KeptListings {
  int openScopes = 0;
  std::unordered_map<std::string, Listing> byDirectory;
  std::unordered_map<std::string, ResolvedDirectory> resolved;
  std::unordered_map<std::string, SyncHandle> syncHandles;
};

// Per thread: a scope belongs to the thread that opened it.
KeptListings& Kept() {
  thread_local KeptListings kept;
  return kept;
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
  const std::string entry(name);
  if (listing.removed.erase(entry) > 0) return;  // read, removed, now back
  if (listing.WasRead(name)) return;
  const auto [first, last] = listing.added.equal_range(entry);
  for (auto at = first; at != last; ++at) {
    if (*at == entry) return;
  }
  listing.added.insert(entry);
}

void RemoveName(Listing& listing, std::string_view name) {
  const std::string entry(name);
  const auto [first, last] = listing.added.equal_range(entry);
  for (auto at = first; at != last; ++at) {
    if (*at == entry) {
      listing.added.erase(at);
      return;
    }
  }
  if (listing.WasRead(name)) listing.removed.insert(entry);
}

Stamp StampOf(const struct stat& st) { return Stamp{st.st_dev, st.st_ino, st.st_mtim}; }

// Reads the directory afresh. The stamp is taken first, so a change made
// while the entries are read shows as a new stamp at the next look.
Listing* ReadListing(const std::string& directory) {
  KeptListings& kept = Kept();
  Listing listing;
  const UniqueDir dir(::opendir(directory.c_str()));
  struct stat st {};
  if (!dir || ::fstat(::dirfd(dir.get()), &st) != 0 || !S_ISDIR(st.st_mode)) {
    kept.byDirectory.erase(directory);
    return nullptr;
  }
  listing.stamp = StampOf(st);
  // A directory's size is about the bytes of its names on most file
  // systems: room for them at once rather than in ever larger copies.
  constexpr off_t kLargestReservation = off_t{1} << 24;
  if (st.st_size > 0)
    listing.readNames.reserve(static_cast<std::size_t>(std::min(st.st_size, kLargestReservation)));
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    listing.readNames.append(entry->d_name);
    listing.readNames.push_back('\0');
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
Listing* CurrentListing(const std::string& directory,
                        const struct stat* directoryStatus = nullptr) {
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory);
  if (found != kept.byDirectory.end()) {
    Stamp now;
    const bool known = directoryStatus != nullptr ? (now = StampOf(*directoryStatus), true)
                                                  : ReadStamp(directory, now);
    if (known && now == found->second.stamp) return &found->second;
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
    kept.syncHandles.clear();
  }
}

std::optional<std::string> KeptDirectory(const std::string& key, struct stat* directoryStatus) {
  KeptListings& kept = Kept();
  const auto found = kept.resolved.find(key);
  if (found == kept.resolved.end()) return std::nullopt;
  struct stat st {};
  if (::stat(found->second.linuxPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_dev == found->second.device && st.st_ino == found->second.inode) {
    if (directoryStatus != nullptr) *directoryStatus = st;
    return found->second.linuxPath;
  }
  kept.resolved.erase(found);
  return std::nullopt;
}

const std::string* KeptDirectoryUnchecked(const std::string& key) {
  KeptListings& kept = Kept();
  const auto found = kept.resolved.find(key);
  return found == kept.resolved.end() ? nullptr : &found->second.linuxPath;
}

void KeepDirectory(const std::string& key, const std::string& linuxDirectory) {
  KeptListings& kept = Kept();
  if (kept.openScopes == 0) return;
  struct stat st {};
  if (::stat(linuxDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  kept.resolved[key] = ResolvedDirectory{linuxDirectory, st.st_dev, st.st_ino};
}

bool ListingsKept() { return Kept().openScopes > 0; }

bool ForEachKeptName(const std::string& directory,
                     const std::function<void(std::string_view)>& visit) {
  if (!ListingsKept()) return false;
  const Listing* listing = CurrentListing(directory);
  if (listing == nullptr) return false;
  const bool anyRemoved = !listing->removed.empty();
  for (std::size_t at = 0; at < listing->readNames.size();) {
    const std::string_view name(listing->readNames.c_str() + at);
    at += name.size() + 1;
    if (!anyRemoved || listing->removed.count(std::string(name)) == 0) visit(name);
  }
  for (const std::string& added : listing->added) visit(added);
  return true;
}

std::optional<std::string> FindInKeptListing(const std::string& directory, std::string_view name,
                                             EntryKind kind, const struct stat* directoryStatus) {
  const std::string wanted(name);
  Listing* listing = CurrentListing(directory, directoryStatus);
  // A name offered by the listing that is gone means the listing is out of
  // date: read again once, then believe what is there.
  for (int pass = 0; pass < 2 && listing != nullptr; ++pass) {
    // Several entries differing only in case: the smallest by bytes first,
    // as a scan of the directory picks.
    const std::vector<std::string> candidates = listing->Spellings(wanted);
    if (candidates.empty()) return std::nullopt;
    bool vanished = false;
    for (const std::string& candidate : candidates) {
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

ListingChange::ListingChange(std::string directory)
    : ListingChange(std::move(directory), nullptr) {}

ListingChange::ListingChange(std::string directory, const struct stat* current)
    : directory_(std::move(directory)) {
  KeptListings& kept = Kept();
  if (kept.openScopes == 0) return;
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  Stamp now;
  if (current != nullptr && S_ISDIR(current->st_mode)) {
    now = StampOf(*current);
    kept_ = now == found->second.stamp;
  } else {
    kept_ = ReadStamp(directory_, now) && now == found->second.stamp;
  }
  if (!kept_) kept.byDirectory.erase(found);
}

bool KeptListingLacks(const std::string& directory, std::string_view name,
                      const struct stat& directoryStatus) {
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory);
  if (found == kept.byDirectory.end() || !(found->second.stamp == StampOf(directoryStatus)))
    return false;
  return found->second.Spellings(name).empty();
}

void ListingChange::TakeNewStamp() {
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  if (::stat(directory_.c_str(), &after_) != 0 || !S_ISDIR(after_.st_mode)) {
    after_ = {};
    kept.byDirectory.erase(found);
    return;
  }
  found->second.stamp = StampOf(after_);
}

void ListingChange::Added(std::string_view name) {
  if (!kept_) return;
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  AddName(found->second, name);
  TakeNewStamp();
}

void ListingChange::Removed(std::string_view name) {
  if (!kept_) return;
  KeptListings& kept = Kept();
  const auto found = kept.byDirectory.find(directory_);
  if (found == kept.byDirectory.end()) return;
  RemoveName(found->second, name);
  TakeNewStamp();
}

bool SyncDirectory(const std::string& directory, const struct stat* current) {
  KeptListings& kept = Kept();
  if (kept.openScopes == 0) {
    const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
  }
  // The same directory inode, by whichever descriptor: its fsync is the same.
  struct stat now {};
  if (current == nullptr && ::stat(directory.c_str(), &now) == 0) current = &now;
  SyncHandle& handle = kept.syncHandles[directory];
  if (!handle.fd || current == nullptr || current->st_dev != handle.device ||
      current->st_ino != handle.inode) {
    handle.fd.reset(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat opened {};
    if (!handle.fd || ::fstat(handle.fd.get(), &opened) != 0) {
      const int error = errno;
      kept.syncHandles.erase(directory);
      errno = error;
      return false;
    }
    handle.device = opened.st_dev;
    handle.inode = opened.st_ino;
  }
  return ::fsync(handle.fd.get()) == 0;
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
