// Temporary files beside a target, as every write of this layer that replaces
// a file makes them (inside the platform layer only). The name is
// ".NAME:tmp-PID-SEED-COUNT": a ':' is in no Windows file name, so no
// listing shows one and no path text reaches one, and the PID tells the
// sweep of stale copies (stale_temporaries.h) whose copy it was. A temporary
// file is either committed (synced, then renamed over its target) or
// removed; the target is never left half written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dir_listings.h"
#include "platform/op_result.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

// Writes every byte, going on after a short write; false with errno set.
bool WriteAll(int fd, const char* data, std::size_t length);

// The process's file creation mask, read once from /proc (asking umask(2)
// means setting it, which another thread could notice); 0777 when it cannot
// be read, so that callers always set the mode themselves.
mode_t CreationMask();

// A new file beside `target` under a name no listing shows (a ':' can never
// be in a Windows file name) and no other writer picks.
UniqueFd CreateTempBeside(const std::string& target, mode_t mode, std::string& tempPath);

// Finishes a temp file: flush to disk, close, rename over the target (the
// kept listing of its directory told), then the rename made durable. On any
// failure before the rename the temp file is removed and the target is as
// it was.
OpResult CommitTemp(UniqueFd fd, const std::string& tempPath, const std::string& target,
                    ListingChange& change);

// Closes and removes a temp file; the failure `error`.
OpResult AbandonTemp(UniqueFd fd, const std::string& tempPath, int error);

// The process id in a temporary copy's name ".NAME:tmp-PID-SEED-COUNT", or
// -1 when the name is not one.
long TemporaryOwner(std::string_view name);

}  // namespace vexilo::platform
