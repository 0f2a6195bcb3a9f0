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

// Windows wildcard matching of one name against one pattern.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace vexilo::platform
