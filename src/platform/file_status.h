// What a path text names, read without changing anything: a file's status,
// whether it exists, whether it is surely absent. Symbolic links are not
// followed, except to a directory (a directory kept on another disk).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace vexilo::platform {

struct FileStatus {
  std::time_t lastWrite = 0;  // seconds since the epoch
  std::int64_t size = 0;
  bool isDirectory = false;  // the directory attribute (0x10)
  bool isRegular = false;    // a regular file (never a link, device, socket, pipe)
};

// Status of whatever the path names (symbolic links are not followed);
// nullopt when it does not exist or cannot be read.
std::optional<FileStatus> GetStatus(std::string_view pathText);

// True when the path names an existing regular file.
bool FileExists(std::string_view pathText);

// Whether the path names nothing at all: true only when the system says so
// (no such file or directory); a status that could not be read (no
// permission, an I/O error) is not an absence, and `error` says why.
bool SurelyAbsent(std::string_view pathText, std::string& error);
// True when the path names an existing directory (a symbolic link to a
// directory counts: a directory kept on another disk is still the directory).
bool DirectoryExists(std::string_view pathText);

}  // namespace vexilo::platform
