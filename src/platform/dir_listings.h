// Directory listings kept while a lookup scope is open (inside the platform
// layer only; the scope itself is declared in paths.h).
//
// A name that does not exist as written is looked up among all of its
// directory's entries; without a kept listing that means reading the whole
// directory for every such name, and an archive rotation asks for a hundred
// names that do not exist yet. A kept listing holds the directory's names,
// found by their case-folded form, and is trusted only while the directory
// is still the one that was read: the same device and inode and the same
// modification time (any entry made, renamed or removed changes it). The
// platform's own creates, renames and deletes update the listing they change
// and take the new time, so a rotation reads its directory once. Searches
// (FindFiles) and the removal of stale temporary copies use the same
// listing, so one run reads a directory once however it is used.
//
// A listing never makes a file appear that is not there: every name it
// offers is looked at (lstat) before it is returned, and one that is gone
// makes the directory be read again. What a listing can miss is an entry
// another process made within the same clock tick as our own change (on a
// file system whose times are coarser than its changes); the lookup then
// uses the name as written, and no operation of this layer overwrites or
// removes a file under a name it was not given (a rename never replaces, a
// copy replaces only the exact target name), and a waiting file a search
// missed waits for the next run.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace vexilo::platform {

// True while a PathLookupScope is open.
bool ListingsKept();

// Every name of `directory` (a Linux path), "." and ".." included, from the
// kept listing, read or read again as needed, so that the one reading of a
// directory serves its searches too; false when no listing is kept (no
// scope is open) or the directory cannot be read: the caller then reads it
// itself and learns why.
bool ForEachKeptName(const std::string& directory,
                     const std::function<void(std::string_view)>& visit);

// The entry of `directory` that `name` names without regard to case, from
// the kept listing (read or read again as needed); the same answer as a scan
// of the directory would give.
// `directoryStatus`, when given, is the directory's status just read (so it
// is not read twice).
std::optional<std::string> FindInKeptListing(const std::string& directory, std::string_view name,
                                             EntryKind kind,
                                             const struct stat* directoryStatus = nullptr);

// True when a listing of `directory` is kept, is current by the
// directory's status `directoryStatus` (just read), and holds no entry
// spelled like `name` in any case. Never reads the directory.
bool KeptListingLacks(const std::string& directory, std::string_view name,
                      const struct stat& directoryStatus);

// The Linux directory that a directory path text (the key: the root and
// the text, as given) was resolved to earlier in the open scope, when it is
// still that same directory (same device and inode). A new entry differing
// only in case from one on the way is then not looked for: it could not
// exist beside it on Windows.
std::optional<std::string> KeptDirectory(const std::string& key,
                                         struct stat* directoryStatus = nullptr);
// The directory kept for `key` without looking at it: a name found there as
// written shows that the path still leads to an entry; for any other
// answer it must be checked with KeptDirectory first.
const std::string* KeptDirectoryUnchecked(const std::string& key);
void KeepDirectory(const std::string& key, const std::string& linuxDirectory);

// An entry change the platform makes itself in `directory` (a Linux path as
// the mapping builds it). Constructed right before the change: a kept
// listing that is already out of date is dropped. After the change succeeded,
// Added or Removed brings a kept listing up to date and takes the
// directory's new time.
class ListingChange {
 public:
  explicit ListingChange(std::string directory);
  // The same, given the directory's status read a moment ago on the way to
  // the change (see LeafStatus): not read again.
  ListingChange(std::string directory, const struct stat* current);
  ListingChange(const ListingChange&) = delete;
  ListingChange& operator=(const ListingChange&) = delete;

  void Added(std::string_view name);
  void Removed(std::string_view name);

  // The directory's status as read after the change, when it was read.
  const struct stat* StatusAfter() const { return after_.st_ino != 0 ? &after_ : nullptr; }

 private:
  void TakeNewStamp();

  std::string directory_;
  bool kept_ = false;
  struct stat after_ {};
};

// Makes the entries of `directory` (a Linux path) durable: an fsync of the
// directory. While a scope is open its descriptor is kept for the next
// sync, and used only when it is still the directory the path names
// (`current`, when given, is its status just read; else it is read here).
// False, with errno set, when the directory could not be synced.
bool SyncDirectory(const std::string& directory, const struct stat* current = nullptr);

// The directory part and the last component of a Linux path.
std::string DirectoryOf(const std::string& linuxPath);
std::string LastComponentOf(const std::string& linuxPath);

}  // namespace vexilo::platform
