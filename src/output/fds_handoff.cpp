// FDS maintenance is not applied here: the file is copied to where the
// stock-posting tool expects it ("C:\POS\FDS_Maintenance.csv"), the tool is
// started hidden in the POS directory with "INV-R FDS" and waited for; the
// file is then archived under FDSmnt whatever the tool's outcome. Exit status
// 1 of the tool means success.
//
// A file that could not be handed off is kept where it is, so a later run
// takes it again.
#include "output/fds_handoff.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/file_steps.h"
#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/op_result.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace vexilo {

namespace {

constexpr const char* kToolName = "StockPost.exe";
constexpr int kToolSuccess = 1;
constexpr int kNotStarted = -2;
constexpr int kDefaultPauseMilliseconds = 2000;
constexpr long kLongestPauseMilliseconds = 60000;

// The pause after a tool run that did not succeed. VEXILO_FDS_PAUSE_MS (a
// number of milliseconds up to a minute) shortens it for tests and trials.
int PauseMilliseconds() {
  const char* text = std::getenv("VEXILO_FDS_PAUSE_MS");
  if (text == nullptr || *text == '\0') return kDefaultPauseMilliseconds;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 0 || value > kLongestPauseMilliseconds)
    return kDefaultPauseMilliseconds;
  return static_cast<int>(value);
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(PauseMilliseconds())); }

// The tool in the POS directory, else on PATH; empty when neither has it.
std::string ToolProgram() {
  const std::string inPosDirectory = std::string(kFdsToolDirectory) + "\\" + kToolName;
  if (platform::FileExists(inPosDirectory)) {
    if (auto mapped = platform::MapPath(inPosDirectory)) return *mapped;
  }
  return platform::FindOnPath(kToolName);
}

// The exit status of a started tool, -1 when its end was not observed.
int WaitForExitCode(const platform::ProcessResult& result) {
  return result.started ? result.exitCode : -1;
}

}  // namespace

int RunFdsTool(Run& run, const std::string& source, std::string& failure) {
  WaitCursor wait(run.view);
  const std::string program = ToolProgram();
  const auto directory = platform::MapPath(kFdsToolDirectory);
  platform::ProcessResult result;
  if (!program.empty() && directory && platform::DirectoryExists(kFdsToolDirectory)) {
    result = platform::RunHidden(program, {"INV-R", "FDS"}, *directory);
  }
  if (!result.started) {
    run.Message("Error executing Shell Execute  -- Quillmark");
    // The message does not say which file or why; store IT needs both, and a
    // file the tool never saw must not be counted as applied.
    const std::string why = program.empty()
                                ? std::string("not found in ") + kFdsToolDirectory + " or on PATH"
                            : result.error.empty() ? std::string("could not be started")
                                                   : result.error;
    failure =
        std::string(kToolName) + " was not started (" + why + "); " + source + " was not posted";
    return kNotStarted;
  }
  const int exitCode = WaitForExitCode(result);
  if (exitCode != kToolSuccess) {
    failure = exitCode < 0
                  ? std::string(kToolName) + " did not end normally; " + source + " was not posted"
                  : std::string(kToolName) + " ended with exit status " + std::to_string(exitCode) +
                        "; " + source + " was not posted";
    Pause();
  }
  return exitCode;
}

Outcome ApplyFdsMaintenance(Run& run, const LoadedFile& file) {
  WaitCursor wait(run.view);
  // A file with data rows is handed off, also when it holds a single one
  // (its reader counts it like a header-only file).
  const int count = file.records;
  if (count < 1 || (count == 1 && run.detail.RowCount() != 1))
    return Outcome::NothingToApply("no data rows");
  const std::string& source = file.path;
  if (!platform::FileExists(source)) {
    // "NOT found" only for a file that is truly not there; one whose status
    // could not be read is a failure, and it stays waiting.
    std::string error;
    if (!platform::SurelyAbsent(source, error)) {
      run.Problem("Could not read [" + source +
                  "]: " + (error.empty() ? "not a regular file" : error));
      return Outcome::KeepWaiting(kCouldNotBeRead);
    }
    run.Message("Import File [C:pos FDS_Maintenance.csv\n  NOT found--Update aborted");
    return Outcome::KeepWaiting(kNotFound);
  }

  // Not handed off: silent in the dialog, as ever; an unattended run says why.
  const std::string notHandedOff = std::string("not handed off to ") + kToolName + ": ";
  if (platform::IsOpenForWriting(source))
    return Outcome::KeepWaiting(notHandedOff + StillBeingWrittenCause(source));
  const platform::OpResult handedOff = platform::CopyFile(source, kFdsHandOffPath);
  if (!handedOff) {
    return Outcome::KeepWaiting(notHandedOff + "cannot copy it to " + kFdsHandOffPath + ": " +
                                handedOff.error);
  }

  // A tool that never started never saw the file: it stays waiting. One that
  // ran and reported failure may have posted part of it, and a second
  // hand-off could post that part twice: the file is archived and consumed,
  // and the failure reported.
  std::string failure;
  const int exitCode = RunFdsTool(run, source, failure);
  if (exitCode == kNotStarted) return Outcome::KeepWaiting(failure);
  if (exitCode != kToolSuccess) return Outcome::Failed(failure);
  const int rows = run.detail.RowCount();
  return Outcome::Applied(rows, rows);
}

}  // namespace vexilo
