// Changes to the entries of the store's directories, with the Windows
// semantics the importer relies on: only regular files are copied or
// deleted, a copy replaces its target in one step, a rename never
// overwrites, a share directory is never made.
#pragma once

#include <string_view>

#include "platform/op_result.h"

namespace vexilo::platform {

// Creates one directory level (no parents). For a drive path the root and the
// drive directory are created first when missing; a share directory
// ($VEXILO_ROOT/UNC/SERVER/SHARE) is never created, so nothing can be made on
// a share that is not there. False when it could not be made (also when it
// exists already).
bool MakeDirectory(std::string_view pathText);

// Copies a regular file onto `to`, replacing an existing target: the bytes are
// written under a temporary name beside the target and renamed over it, so no
// reader ever sees half a file and a running program can be replaced. The
// permission bits of the source are kept. Fails (and leaves the target as it
// was) when the source is not a regular file, is still open for writing by
// another process, or any write fails (disk full, no permission). Copying a
// file onto itself succeeds and changes nothing.
OpResult CopyFile(std::string_view from, std::string_view to);

// Deletes a regular file. Never deletes a directory, link, device, socket or
// pipe: for those the error text is "not a regular file". Fails, with the
// system's error text, when nothing was deleted.
OpResult DeleteFile(std::string_view pathText);

// DeleteFile, and the deletion made durable (the directory synced) before it
// returns: for a file whose being gone is recorded afterwards, so that a
// power cut cannot bring back a file the record calls finished. A failed
// sync is a failure, though the file is gone.
OpResult DeleteFileDurably(std::string_view pathText);

// Renames a file; fails when the target exists (the Windows move semantics),
// reporting the system's error text.
OpResult RenameFile(std::string_view from, std::string_view to);

}  // namespace vexilo::platform
