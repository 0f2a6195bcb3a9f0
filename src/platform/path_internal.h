// Pieces of the path mapping shared inside the platform layer.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_case.h"

namespace vexilo::platform {

enum class PathKind { Drive, Share, Relative };

// A path text taken apart: the fixed part under the root ("C", or "UNC",
// server, share) and the components after it, already checked.
struct PathParts {
  PathKind kind = PathKind::Relative;
  std::vector<std::string> prefix;
  std::vector<std::string> components;
};

// Parses a path text; nullopt when it cannot name a file.
std::optional<PathParts> ParsePath(std::string_view pathText);

// What mapping a path learned of its last component on the way, so that the
// caller does not look at it again: its status (lstat) when it was there as
// written, or that nothing of that name is there in any spelling.
struct LeafStatus {
  enum class Known { No, Present, Absent };
  Known known = Known::No;
  struct stat status {};
  // The status of the directory holding it, when that was read on the way.
  bool directoryKnown = false;
  struct stat directory {};
};

// MapPath, telling what it learned of the last component. With `replacing`
// the caller is about to put a file in place of whatever the path names (a
// copy replaces its target): a name the directory's kept listing, current
// by the directory's status, has in no spelling is then taken as absent
// without a look of its own. A file another process made under that very
// name within the same clock tick as the listing's last change is replaced
// as it would be had it been seen.
std::optional<std::string> MapPath(std::string_view pathText, LeafStatus& leaf,
                                   bool replacing = false);
// The same for a path text already parsed (parts always map), so that a
// caller that needs the parts too parses the text once.
std::string MapParts(const PathParts& parts, LeafStatus& leaf, bool replacing = false);

// Within a lookup scope, the Linux path of a rooted path text whose directory
// was resolved before, its last component as written and not looked at: for
// a caller that opens it at once. Where something is there as written it is
// the entry a full mapping names too (an exact name wins); where nothing is
// (ENOENT, ENOTDIR), the caller maps the path with MapPath and tries again.
// nullopt when no directory is kept for it.
std::optional<std::string> KeptPathGuess(const PathParts& parts);

// The Linux path of the fixed part: the drive directory or the share
// directory under the root (resolved without regard to case), or empty for a
// relative path.
std::string MapPrefix(const PathParts& parts);

}  // namespace vexilo::platform
