// Pieces of the path mapping shared inside the platform layer.
#pragma once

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

// The Linux path of the fixed part: the drive directory or the share
// directory under the root (resolved without regard to case), or empty for a
// relative path.
std::string MapPrefix(const PathParts& parts);

}  // namespace vexilo::platform
