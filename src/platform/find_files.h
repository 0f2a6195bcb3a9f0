// The wildcard search of a directory by the Windows rules, in one order that
// every run sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/file_status.h"

namespace vexilo::platform {

// One entry of a directory search.
struct DirEntry {
  std::string name;  // the name as stored on disk
  FileStatus status;
};

// Wildcard search by the Windows rules: the last component of `searchText` is
// the pattern ('*' any run of characters dots included, '?' one character,
// letters without regard to case). Entries whose names could not be Windows
// file names are never returned. With `regularOnly` only regular files are
// returned. Order: the names in descending order compared without regard to
// case (ties broken by the bytes), so every run sees the same order.
// A directory that does not exist holds nothing; any other failure to read
// it (not a directory, no permission, an I/O error) is no answer at all: it
// is said in `error` when given, with the system's error text.
std::vector<DirEntry> FindFiles(std::string_view searchText, bool regularOnly,
                                std::string* error = nullptr);

// An entry whose name matches a search's pattern but that the search passes
// over, and why, in words for whoever must move or rename it.
struct PassedOver {
  std::string name;  // as stored on disk, whatever bytes it holds
  const char* why;
};

// The entries FindFiles (regular files only) passes over although their names
// match the pattern of `searchText` (a name with trailing blanks matched
// without them): directories, symbolic links and other non-regular files,
// and names that could not be Windows file names or end in a blank. Nothing
// would ever take them, and without this nobody would hear of them. In the
// order of the names' bytes; a failure to read the directory as FindFiles.
std::vector<PassedOver> PassedOverEntries(std::string_view searchText,
                                          std::string* error = nullptr);

// Windows wildcard matching of one name against one pattern.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace vexilo::platform
