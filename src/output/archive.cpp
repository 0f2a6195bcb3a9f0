// Numbered archive generations: a family STEM.000 (newest) .. STEM.100 beside
// the file that becomes the next generation 000.
//
// Three ways of adding a generation, one per caller:
//   ArchiveWithCopies   shifts by copying (a gap closes, the file above it is
//                       then present twice) and takes the applied file as 000;
//   RotateCsvBackups    shifts by renaming (a gap moves up) and copies STEM.csv
//                       onto STEM.000;
//   RotateAndReinstate  shifts by renaming and brings the applied generation
//                       back as 000.
//
// Nothing here deletes an applied file. A step that would leave the family
// without the applied file (a failed rename or a failed copy onto 000) is
// reported with the path and the system's error text and makes the operation
// return false at once, so the caller keeps the file where it is.
#include "output/archive.h"

#include <cctype>
#include <cstdio>
#include <optional>

#include "app/file_steps.h"
#include "app/view.h"
#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/paths.h"

namespace vexilo {

namespace {

constexpr int kOldestGeneration = 100;
// A path given to the rotations must be longer than this to be worked on.
constexpr std::size_t kShortestRotatedPath = 10;

// STEM.NNN, the number written with "%3.3d".
std::string GenerationName(const std::string& stem, int generation) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%3.3d", generation);
  return stem + suffix;
}

// The base name of ArchiveWithCopies: the file name up to its first '.', or
// the whole name when it has none or begins with one.
std::string BaseName(const std::string& fileName) {
  const std::size_t dot = fileName.find('.');
  if (dot == std::string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

// The decimal value of the last three characters of `path` (all of it when
// shorter), read as atoi does: leading blanks, an optional sign, digits up to
// the first non-digit; 0 without digits.
int GenerationOfPath(const std::string& path) {
  const std::string tail = path.size() > 3 ? path.substr(path.size() - 3) : path;
  std::size_t i = 0;
  while (i < tail.size() && std::isspace(static_cast<unsigned char>(tail[i]))) ++i;
  bool negative = false;
  if (i < tail.size() && (tail[i] == '+' || tail[i] == '-')) {
    negative = tail[i] == '-';
    ++i;
  }
  int value = 0;
  while (i < tail.size() && std::isdigit(static_cast<unsigned char>(tail[i]))) {
    value = value * 10 + (tail[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

// True when both path texts name the same file (case and spelling of existing
// components resolved by the platform's mapping).
bool SamePath(const std::string& a, const std::string& b) {
  const auto mappedA = platform::MapPath(a);
  const auto mappedB = platform::MapPath(b);
  return mappedA && mappedB && *mappedA == *mappedB;
}

// When `path` is a generation 000 to 100 of the family `stem` (its name ends
// in ".NNN" and it names the same file as STEM.NNN), that generation.
std::optional<int> GenerationInFamily(const std::string& path, const std::string& stem) {
  if (path.size() < 4 || path[path.size() - 4] != '.') return std::nullopt;
  for (std::size_t i = path.size() - 3; i < path.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(path[i]))) return std::nullopt;
  }
  const int generation = GenerationOfPath(path);
  if (generation > kOldestGeneration) return std::nullopt;
  if (!SamePath(path, GenerationName(stem, generation))) return std::nullopt;
  return generation;
}

// The content of the oldest generation, kept before a shift drops it, when it
// is the file being applied.
std::optional<std::string> KeepOldest(Run& run, const std::string& stem) {
  const std::string oldest = GenerationName(stem, kOldestGeneration);
  std::string content;
  const platform::ReadStatus status = platform::ReadWholeFile(oldest, content);
  if (status == platform::ReadStatus::Ok) return content;
  if (status != platform::ReadStatus::Missing) {
    run.Message("Could not read [" + oldest + "]: the file is in use or unreadable");
  }
  return std::nullopt;
}

// Drops the oldest generation and moves every other one up by renaming; the
// first rename that fails stops the shift (reported, false).
bool ShiftByRenaming(Run& run, const std::string& stem) {
  const std::string oldest = GenerationName(stem, kOldestGeneration);
  if (platform::FileExists(oldest)) platform::DeleteFile(oldest);
  for (int n = kOldestGeneration - 1; n >= 0; --n) {
    const std::string from = GenerationName(stem, n);
    if (platform::FileExists(from) && !ReportedRename(run, from, GenerationName(stem, n + 1))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ArchiveWithCopies(Run& run, const std::string& sourceDir, const std::string& archiveDir,
                       const std::string& fileName) {
  WaitCursor wait(run.view);
  // A hundred generation names that mostly do not exist yet: the archive
  // directory is read once for all of them.
  const platform::PathLookupScope lookups;
  const std::string stem = archiveDir + BaseName(fileName);
  const std::string applied = sourceDir + fileName;

  // The applied file may itself be a generation of this family (a file
  // applied again from the archive list): the shift below moves it up one,
  // or drops it when it is the oldest.
  const std::optional<int> appliedGeneration = GenerationInFamily(applied, stem);
  std::optional<std::string> keptOldest;
  if (appliedGeneration == kOldestGeneration) {
    keptOldest = KeepOldest(run, stem);
    if (!keptOldest && platform::FileExists(applied)) return false;
  }

  const std::string oldest = GenerationName(stem, kOldestGeneration);
  if (platform::FileExists(oldest)) platform::DeleteFile(oldest);
  for (int n = kOldestGeneration - 1; n >= 0; --n) {
    const std::string from = GenerationName(stem, n);
    if (platform::FileExists(from) && !ReportedCopy(run, from, GenerationName(stem, n + 1))) {
      return false;
    }
  }

  const std::string newest = GenerationName(stem, 0);
  if (keptOldest) return ReportedWrite(run, newest, *keptOldest);
  if (appliedGeneration) {
    // Generation N now also stands at N+1, where the shift copied it.
    const std::string shifted = GenerationName(stem, *appliedGeneration + 1);
    if (*appliedGeneration == 0 || !platform::FileExists(shifted)) return true;
    return ReportedCopy(run, shifted, newest);
  }
  // A source that is gone leaves nothing to archive and nothing to delete.
  if (!platform::FileExists(applied)) return true;
  return ReportedCopy(run, applied, newest);
}

bool RotateCsvBackups(Run& run, const std::string& csvPath) {
  if (csvPath.size() <= kShortestRotatedPath) return true;
  const platform::PathLookupScope lookups;
  const std::string stem = csvPath.substr(0, csvPath.size() - 4);
  if (!ShiftByRenaming(run, stem)) return false;
  const std::string csv = stem + ".csv";
  if (!platform::FileExists(csv)) return true;
  return ReportedCopy(run, csv, GenerationName(stem, 0));
}

bool RotateAndReinstate(Run& run, const LoadedFile& applied, const std::string& targetPath) {
  const int generation = GenerationOfPath(applied.path);
  if (targetPath.size() <= kShortestRotatedPath) return true;
  const platform::PathLookupScope lookups;
  const std::string stem = targetPath.substr(0, targetPath.size() - 4);
  const bool fromInbound = applied.FromInbound();

  // From the archive list the applied file is generation g of this family;
  // when that is the oldest, the shift would drop it, so keep its content.
  std::optional<std::string> keptOldest;
  if (!fromInbound && generation == kOldestGeneration) {
    keptOldest = KeepOldest(run, stem);
    if (!keptOldest && platform::FileExists(GenerationName(stem, kOldestGeneration))) return false;
  }

  if (!ShiftByRenaming(run, stem)) return false;

  if (fromInbound) return ReportedCopy(run, applied.path, targetPath);
  if (keptOldest) return ReportedWrite(run, targetPath, *keptOldest);
  // After the shift generation g+1 holds what was generation g.
  return ReportedCopy(run, GenerationName(stem, generation + 1), targetPath);
}

std::string NewestArchivePath(const Run& run, const ArchivePolicy& policy, const LoadedFile& file) {
  const std::string directory =
      policy.directory != nullptr ? run.paths.*(policy.directory) : std::string();
  const std::string fileName = FileNameOf(file.path);
  if (policy.inboundOnly && !file.FromInbound()) return file.path;
  switch (policy.family) {
    case ArchiveFamily::None:
      return {};
    case ArchiveFamily::CsvGenerations:
    case ArchiveFamily::ReinstatedGenerations:
      return GenerationName(directory + policy.name, 0);
    case ArchiveFamily::CopiedGenerations:
      return GenerationName(directory + BaseName(fileName), 0);
    case ArchiveFamily::ByName:
      return directory + fileName;
  }
  return {};
}

bool ArchiveAppliedFile(Run& run, const ArchivePolicy& policy, const LoadedFile& file) {
  const std::string& source = file.path;
  const bool fromInbound = file.FromInbound();
  if (policy.inboundOnly && !fromInbound) return true;
  // The ALLmnt copy goes first: a shift by renaming may move the applied
  // file itself when it is a generation of the family.
  if (policy.allCopy != nullptr &&
      !ReportedCopy(run, source, run.paths.storeRoot + "\\ALLmnt\\" + policy.allCopy)) {
    return false;
  }
  const std::string directory =
      policy.directory != nullptr ? run.paths.*(policy.directory) : std::string();
  switch (policy.family) {
    case ArchiveFamily::None:
      return true;
    case ArchiveFamily::CsvGenerations: {
      const std::string csv = directory + policy.name + ".csv";
      return ReportedCopy(run, source, csv) && RotateCsvBackups(run, csv);
    }
    case ArchiveFamily::ReinstatedGenerations:
      return RotateAndReinstate(run, file, directory + policy.name + ".000");
    case ArchiveFamily::CopiedGenerations:
      return ArchiveWithCopies(run, fromInbound ? run.paths.inboundDir : directory, directory,
                               FileNameOf(source));
    case ArchiveFamily::ByName:
      // A file taken from the archive is already there.
      return !fromInbound || ReportedCopy(run, source, directory + FileNameOf(source));
  }
  return false;
}

}  // namespace vexilo
