// The wildcard search by the Windows rules. Only names a path text can reach
// unchanged are listed, and always in the same order (descending, without
// regard to case, ties by the bytes), so every run takes files alike.
#include "platform/find_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/dir_listings.h"
#include "platform/file_internal.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/unique_fd.h"

namespace vexilo::platform {

namespace {

// Case-insensitive, then byte order, both descending.
bool ListsBefore(const DirEntry& a, const DirEntry& b) {
  const int d = CompareIgnoringCase(a.name, b.name);
  return d != 0 ? d > 0 : a.name > b.name;
}

bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starAt = std::string_view::npos;
  std::size_t resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  // Windows lets a pattern's final ".*" match no extension at all:
  // "PRS_BIN.*" finds PRS_BIN as well, and "*.*" finds every name.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

std::vector<DirEntry> FindFiles(std::string_view searchText, bool regularOnly, std::string* error) {
  std::vector<DirEntry> entries;
  const auto failed = [&](int code) {
    if (error != nullptr) *error = std::strerror(code);
    entries.clear();
    return entries;
  };
  const std::size_t split = searchText.find_last_of("\\/");
  const std::string_view pattern =
      split == std::string_view::npos ? searchText : searchText.substr(split + 1);
  if (pattern.empty() || !IsWindowsFileName(pattern)) return entries;
  std::string directory = ".";
  if (split != std::string_view::npos) {
    const std::optional<std::string> mapped = MapPath(searchText.substr(0, split + 1));
    if (!mapped) return entries;
    directory = *mapped;
  }
  // A name a path text cannot reach unchanged is never listed: one that
  // could not be a Windows name, and one with trailing blanks (a path text's
  // trailing blanks are dropped, so it would name another file).
  const auto listed = [&](std::string_view name) {
    return name != "." && name != ".." && name.back() != ' ' && IsWindowsFileName(name) &&
           WildcardMatch(pattern, name);
  };
  // False (with the error said) when the entry's status cannot be read.
  const auto add = [&](int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT;  // gone since it was listed
    if (!regularOnly || S_ISREG(st.st_mode))
      entries.push_back(DirEntry{std::string(name), ToStatus(st)});
    return true;
  };
  // Within a lookup scope the directory's kept listing serves.
  std::vector<std::string> keptNames;
  if (ForEachKeptName(directory, [&](std::string_view name) {
        if (listed(name)) keptNames.emplace_back(name);
      })) {
    const UniqueFd dirFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) return errno == ENOENT ? entries : failed(errno);
    for (const std::string& name : keptNames) {
      if (!add(dirFd.get(), name.c_str())) return failed(errno);
    }
  } else {
    const UniqueDir dir(::opendir(directory.c_str()));
    if (!dir) return errno == ENOENT ? entries : failed(errno);
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) {
        if (errno != 0) return failed(errno);
        break;
      }
      if (listed(entry->d_name) && !add(::dirfd(dir.get()), entry->d_name)) return failed(errno);
    }
  }
  std::sort(entries.begin(), entries.end(), ListsBefore);
  return entries;
}

std::vector<PassedOver> PassedOverEntries(std::string_view searchText, std::string* error) {
  std::vector<PassedOver> passed;
  const std::size_t split = searchText.find_last_of('\\');
  if (split == std::string_view::npos) return passed;
  const std::string_view pattern = searchText.substr(split + 1);
  const std::optional<std::string> directory = MapPath(searchText.substr(0, split + 1));
  if (pattern.empty() || !directory) return passed;
  const UniqueDir dir(::opendir(directory->c_str()));
  if (!dir) {
    if (errno != ENOENT && error != nullptr) *error = std::strerror(errno);
    return passed;
  }
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0 && error != nullptr) *error = std::strerror(errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::size_t kept = name.find_last_not_of(' ');
    if (kept == std::string_view::npos || !WildcardMatch(pattern, name.substr(0, kept + 1))) {
      continue;
    }
    const char* why = nullptr;
    if (!IsWindowsFileName(name)) {
      why = "its name holds a backslash, a colon or a control character: rename it";
    } else if (kept + 1 != name.size()) {
      why = "its name ends in a blank: rename it";
    } else {
      struct stat st {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        why = "a directory, not a file: move it out of this directory";
      } else if (S_ISLNK(st.st_mode)) {
        why = "a symbolic link: put the file itself here";
      } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file: move it out of this directory";
      }
    }
    if (why != nullptr) passed.push_back({std::string(name), why});
  }
  std::sort(passed.begin(), passed.end(),
            [](const PassedOver& a, const PassedOver& b) { return a.name < b.name; });
  return passed;
}

}  // namespace vexilo::platform
