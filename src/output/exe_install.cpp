#include "output/exe_install.h"

#include "app/file_steps.h"
#include "platform/file_status.h"

namespace vexilo {

Outcome InstallExecutable(Run& run) {
  RunState& state = run.state;
  const StorePaths& paths = run.paths;
  const std::string& name = state.applyFileName;
  state.sourceFilePath = (state.marker == SourceMarker::Inbound ? paths.inboundDir : paths.exeDir) + name;
  if (name.empty() || !platform::FileExists(state.sourceFilePath)) return Outcome::KeepWaiting(kNotFound);
  if (!ReportedCopy(run, state.sourceFilePath, paths.posRoot + name)) return Outcome::KeepWaiting("not installed");
  return Outcome::Applied(1, 1);
}

}  // namespace vexilo
