// Numbered archive generations 000 (newest) to 100.
#pragma once

#include <string>

#include "app/loaded_file.h"
#include "app/run.h"

namespace vexilo {

// Each returns false (after reporting it) when a step that archives the file
// failed: a rename, or the copy that makes the new generation 000. The caller
// then abandons the rest of that file's handling and leaves the file where it is.
bool ArchiveWithCopies(Run& run, const std::string& sourceDir, const std::string& archiveDir,
                       const std::string& fileName);
bool RotateCsvBackups(Run& run, const std::string& csvPath);
// `applied` is the file being kept: from Inbound it becomes the newest
// generation; from the archive list, the generation its path names does.
bool RotateAndReinstate(Run& run, const LoadedFile& applied, const std::string& targetPath);

// How a kind keeps its applied files.
enum class ArchiveFamily {
  None,                   // not kept
  CsvGenerations,         // copied onto DIR\NAME.csv, then RotateCsvBackups
  ReinstatedGenerations,  // RotateAndReinstate onto DIR\NAME.000
  CopiedGenerations,      // ArchiveWithCopies into DIR under the file's own base name
  ByName,                 // copied into DIR under its own name (from Inbound only)
};

struct ArchivePolicy {
  ArchiveFamily family = ArchiveFamily::None;
  std::string StorePaths::*directory = nullptr;  // the kind's archive directory
  const char* name = nullptr;                    // the family's name, where it has a fixed one
  const char* allCopy = nullptr;                 // the name of the copy kept in ALLmnt, if any
  // Only files from Inbound are kept: one applied again from the archive
  // list is a generation already, and keeping it once more would shift the
  // family (its oldest generation falling out) for a file it holds.
  bool inboundOnly = false;
};

// The path text of the generation (or copy) that keeping the loaded file
// makes newest; empty when the policy keeps nothing.
std::string NewestArchivePath(const Run& run, const ArchivePolicy& policy, const LoadedFile& file);

// Keeps the loaded file as the policy says:
// first the ALLmnt copy, then the family. Stops at the first step that fails
// (reported) and returns false: the file must then stay where it is.
bool ArchiveAppliedFile(Run& run, const ArchivePolicy& policy, const LoadedFile& file);

}  // namespace vexilo
