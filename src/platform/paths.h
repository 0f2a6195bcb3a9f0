// Windows path texts mapped onto the Linux file system under one root.
//
//   X:\rest\of\path       ->  $VEXILO_ROOT/X/rest/of/path
//   \\SERVER\SHARE\rest    ->  $VEXILO_ROOT/UNC/SERVER/SHARE/rest
//   relative\name          ->  name in the current working directory
//
// Every component that exists is looked up without regard to case; a component
// that does not exist yet is used as written. Trailing blanks of a component
// are dropped (as Windows drops them), empty components and "." are skipped.
// A component that could not be a Windows file name (it holds ':' or a
// control character after splitting on '\' and '/') or that is ".." (which
// could climb out of the root) makes the whole path unusable, and so do the
// drive-relative forms "C:" and "C:name" and a path rooted on no drive
// ("\name").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexilo::platform {

// $VEXILO_ROOT, or /var/lib/vexilo when it is unset or empty.
std::string Root();

// True when `name` could be a Windows file name: not empty, no '\', ':',
// '/' or control character (bytes below 0x20 and 0x7F).
bool IsWindowsFileName(std::string_view name);

// The Linux path for a Windows path text, every existing component resolved
// without regard to case; nullopt when the text cannot name a file (a bad
// component, an empty drive path, a share without server or share name).
std::optional<std::string> MapPath(std::string_view pathText);

enum class EntryKind {
  Any,
  RegularFile,  // not a directory, not a symbolic link
};

// The name of the entry of `directory` (a Linux path) that `name` names
// without regard to case, as the mapping resolves a component: `name` itself
// when it exists as written, else the smallest by bytes of the entries equal
// to it without regard to case. Only entries of `kind` count; nullopt when
// there is none.
std::optional<std::string> FindEntryIgnoringCase(const std::string& directory,
                                                 std::string_view name,
                                                 EntryKind kind = EntryKind::Any);

// While at least one scope is open (on this thread), the directory listings
// that lookups of names not existing as written need are read once and kept,
// for as long as each directory stays unchanged (its identity and
// modification time) or changes only through this layer's own creates,
// renames and deletes. An operation that looks up many names, such as an
// archive rotation, or a run that applies many files, opens one. Without a
// scope every such lookup reads the directory again.
class PathLookupScope {
 public:
  PathLookupScope();
  ~PathLookupScope();
  PathLookupScope(const PathLookupScope&) = delete;
  PathLookupScope& operator=(const PathLookupScope&) = delete;
};

// True when the path text names a drive path (X:\...). Creating operations
// make the drive directory $VEXILO_ROOT/X when it is missing; a share
// directory ($VEXILO_ROOT/UNC/SERVER/SHARE) is never created.
bool IsDrivePath(std::string_view pathText);

}  // namespace vexilo::platform
