// FDS maintenance is not applied here: the file is copied to where the
// stock-posting tool expects it ("C:\POS\FDS_Maintenance.csv"), the hand-off
// is recorded, and the tool is started hidden in the POS directory with
// "INV-R FDS" and waited for. Its exit status says what it posted (the table
// in tools/stockpost/README.md), and that decides what becomes of the file.
// A posting cannot be taken back, so every doubt ends in a file that is not
// posted again on the importer's own: archived and consumed when the tool
// said it finished, held for an operator when nobody knows.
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
#include "app/hand_off.h"
#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/op_result.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace vexilo {

namespace {

constexpr const char* kToolName = "StockPost.exe";
// The tool appends a line there for every item it posts: what tells an
// operator which lines of a file were posted.
constexpr const char* kToolJournal = "C:\\POS\\StockPost.journal";

// The tool's exit statuses.
constexpr int kPosted = 1;
constexpr int kLinesRejected = 2;
constexpr int kFileUnreadable = 3;
constexpr int kBadArguments = 4;
constexpr int kJournalNotWritten = 5;
constexpr int kJournalPartlyWritten = 6;
// RunFdsTool's own.
constexpr int kEndNotObserved = -1;
constexpr int kNotStarted = -2;
constexpr int kNotRecorded = -3;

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
  return result.started ? result.exitCode : kEndNotObserved;
}

// Why the tool posted nothing, for the exit statuses that say so; null for
// the others.
const char* NothingPostedBecause(int exitCode) {
  switch (exitCode) {
    case kFileUnreadable:
      return "it could not read C:\\POS\\FDS_Maintenance.csv";
    case kBadArguments:
      return "it refused the arguments INV-R FDS: check that it is the stock-posting tool";
    case kJournalNotWritten:
      return "it could not write its journal C:\\POS\\StockPost.journal: check the room on its "
             "disk and its permissions";
    default:
      return nullptr;
  }
}

// The tool may have posted part of the file, and nobody can tell which part
// but its journal.
bool MayHavePostedPart(int exitCode) {
  return exitCode == kEndNotObserved || exitCode == kJournalPartlyWritten;
}

// What became of `source` when the tool ended with `exitCode` (not 1).
std::string ToolFailure(int exitCode, const std::string& source) {
  const std::string tool(kToolName);
  const std::string check = std::string("; check ") + kToolJournal + " for its lines";
  if (exitCode == kEndNotObserved) {
    return tool + " did not end normally: it may have posted part of " + source + check;
  }
  const std::string ended = tool + " ended with exit status " + std::to_string(exitCode);
  if (exitCode == kJournalPartlyWritten) {
    return ended + " (it could not write its journal, nor take back what it wrote): it may have " +
           "posted part of " + source + check;
  }
  if (exitCode == kLinesRejected) {
    // Never "not posted": the lines that passed are in the tool's journal,
    // and sending the file again would post them twice.
    return ended + " (it rejected lines of " + source +
           "): some lines were posted: do not send it again; " + kToolJournal +
           " holds the lines posted: send the others, corrected, in a new file";
  }
  if (const char* because = NothingPostedBecause(exitCode)) {
    return ended + " (" + because + "): nothing of " + source + " was posted";
  }
  return ended + ", which does not say what it posted: " + source + " is not sent again" + check;
}

}  // namespace

int RunFdsTool(Run& run, const std::string& source, std::string& failure) {
  WaitCursor wait(run.view);
  const std::string program = ToolProgram();
  const auto directory = platform::MapPath(kFdsToolDirectory);
  const bool found = !program.empty() && directory && platform::DirectoryExists(kFdsToolDirectory);
  // From the start on the tool may post, and a posting cannot be taken back:
  // the journal knows of the hand-off first, so that a run that dies while
  // the tool works does not start it again for this file.
  if (found && run.handOff != nullptr &&
      !run.handOff->HandingOff(
          std::string("handed to ") + kToolName +
          ", and no outcome of that was recorded (the run or the tool was stopped): it may "
          "already be posted, in whole or in part; check " +
          kToolJournal + " for its lines")) {
    failure = std::string("the store's journal could not be written: ") + source +
              " was not handed to " + kToolName;
    return kNotRecorded;
  }
  platform::ProcessResult result;
  if (found) result = platform::RunHidden(program, {"INV-R", "FDS"}, *directory);
  if (!result.started) {
    // The message does not say which file or why; store IT needs both, and a
    // file the tool never saw must not be counted as applied. The window's
    // operator gets them in the message's second paragraph.
    const std::string why = program.empty()
                                ? std::string("not found in ") + kFdsToolDirectory + " or on PATH"
                            : result.error.empty() ? std::string("could not be started")
                                                   : result.error;
    run.Message("Error executing Shell Execute  -- Quillmark",
                std::string(kToolName) + " was not started (" + why + "), so nothing of " + source +
                    " was posted and it stays waiting. Put " + kToolName + " into " +
                    kFdsToolDirectory + " (the trials package has a stand-in), then Accept again.");
    failure =
        std::string(kToolName) + " was not started (" + why + "); " + source + " was not posted";
    return kNotStarted;
  }
  const int exitCode = WaitForExitCode(result);
  if (exitCode != kPosted) {
    failure = ToolFailure(exitCode, source);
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

  std::string failure;
  const int exitCode = RunFdsTool(run, source, failure);
  if (exitCode == kPosted) {
    const int rows = run.detail.RowCount();
    return Outcome::Applied(rows, rows);
  }
  // Nothing was posted (the tool never started, or said so): the file stays
  // waiting, and a later run hands it off again.
  if (exitCode == kNotStarted || exitCode == kNotRecorded ||
      NothingPostedBecause(exitCode) != nullptr) {
    return Outcome::KeepWaiting(failure);
  }
  // Part of it may be posted, and only the tool's journal tells which: it
  // is neither posted again nor let go, but held for an operator.
  if (MayHavePostedPart(exitCode)) {
    if (run.handOff != nullptr) run.handOff->OutcomeUnknown();
    return Outcome::KeepWaiting(failure);
  }
  // The tool finished, and what it posted stays posted (the lines that
  // passed when it rejected others): the file is archived and consumed, and
  // the failure reported, so that it is not posted twice.
  return Outcome::Failed(failure);
}

}  // namespace vexilo
