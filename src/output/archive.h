// Numbered archive generations 000 (newest) to 100.
#pragma once

#include <string>

#include "app/run.h"

namespace vexilo {

// Each returns false (after reporting it) when a step that archives the file
// failed: a rename, or the copy that makes the new generation 000. The caller
// then abandons the rest of that file's handling and leaves the file where it is.
bool ArchiveWithCopies(Run& run, std::string sourceDir, std::string archiveDir, std::string fileName);
bool RotateCsvBackups(Run& run, std::string csvPath);
bool RotateAndReinstate(Run& run, std::string targetPath);

}  // namespace vexilo
