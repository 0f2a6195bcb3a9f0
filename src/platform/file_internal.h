// Pieces the file operations share inside the platform layer (never included
// from outside it): the failure values, the status of a path's last
// component, and the opening of a regular file for reading without following
// a link or blocking on a pipe.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/file_status.h"
#include "platform/op_result.h"
#include "platform/path_internal.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

inline OpResult Failure(int error) { return OpResult{false, std::strerror(error)}; }
inline OpResult Failure(const char* text) { return OpResult{false, text}; }
inline OpResult Success() { return OpResult{true, {}}; }

FileStatus ToStatus(const struct stat& st);

// lstat of a mapped path, unless the mapping has just looked: 0, or -1 with
// errno set.
int LeafLstat(const std::string& path, const LeafStatus& leaf, struct stat& st);

// Opens a regular file for reading without following a link and without
// blocking (a pipe would block an open for reading until a writer comes).
// Holds nothing, with errno set, when it cannot (ELOOP/ENOTSUP for a link or
// a file that is not regular).
UniqueFd OpenRegularForReading(const std::string& linuxPath, struct stat& st);

// OpenRegularForReading of the file a path text names; `mappable` false
// (and nothing opened) when the text cannot name a file.
UniqueFd OpenNamedForReading(std::string_view pathText, struct stat& st, bool& mappable);

}  // namespace vexilo::platform
