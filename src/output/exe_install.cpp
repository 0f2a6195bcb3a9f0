/*
 * Copies the loaded file into the POS directory under its own name, and leaves it waiting when it
 * is missing, nameless or not copied.
 */
#include "output/exe_install.h"

#include "app/file_steps.h"
#include "platform/file_status.h"

namespace vexilo {

Outcome InstallExecutable(Run& run, const LoadedFile& file) {
  const std::string& name = file.name;
  if (name.empty() || !platform::FileExists(file.path)) return Outcome::KeepWaiting(kNotFound);
  if (!ReportedCopy(run, file.path, run.paths.posRoot + name))
    return Outcome::KeepWaiting("not installed");
  return Outcome::Applied(1, 1);
}

}  // namespace vexilo
