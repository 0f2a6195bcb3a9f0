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
};

// MapPath, telling what it learned of the last component.
std::optional<std::string> MapPath(std::string_view pathText, LeafStatus& leaf);

// The Linux path of the fixed part: the drive directory or the share
// directory under the root (resolved without regard to case), or empty for a
// relative path.
std::string MapPrefix(const PathParts& parts);

}  // namespace vexilo::platform
