#include "control/journal_steps.h"

#include <unistd.h>

#include <ctime>

#include "control/finishing.h"
#include "output/archive.h"
#include "platform/digest.h"
#include "platform/file_status.h"
#include "platform/guarded_read.h"
#include "platform/system.h"

namespace vexilo {

namespace {

const char* EventOf(const Outcome& outcome) {
  switch (outcome.status) {
    case Outcome::Status::Applied:
    case Outcome::Status::NothingToApply:
      return "applied";
    case Outcome::Status::Failed:
      return "failed";
    case Outcome::Status::KeepWaiting:
      break;
  }
  return "left-waiting";
}

// Keeps the journal small: compacted when it has grown past its size, at
// the first file a run takes and whenever a long run has made it grow again.
// The caller holds the store's lock, as every Accept does.
void KeepJournalSmall(Run& run, const AppliedJournal& journal) {
  const CompactionResult result = journal.CompactWhenLarge(JournalCompactionLimits());
  // The journal still serves as it is: a failed compaction is worth a
  // notice, not a file left waiting.
  if (result.failed) {
    run.Notice("The store's journal [" + journal.PathText() +
               "] could not be compacted: " + result.error);
  }
  if (result.badLines > 0) {
    run.Notice("The store's journal [" + journal.PathText() + "] held " +
               std::to_string(result.badLines) + (result.badLines == 1 ? " line" : " lines") +
               " that could not be read; skipped, and kept in [" +
               OlderGenerationPath(journal.PathText()) + "].");
  }
}

// Appends an event of `file`; says so when it cannot be written.
bool Record(Run& run, const AppliedJournal& journal, const FileIdentity& file,
            const JournalEvent& event) {
  std::string error;
  if (journal.Append(file, event, error)) return true;
  run.Problem("Could not write [" + journal.PathText() + "]: " + error);
  return false;
}

}  // namespace

std::string JournalRunId() {
  return platform::FormatUtc(std::time(nullptr), "%Y%m%dT%H%M%SZ") + "-" +
         std::to_string(::getpid());
}

Outcome AcceptOnce(Run& run, const AppliedJournal& journal, const KindBehaviour& kind,
                   LoadedFile& file) {
  const std::string path = run.paths.inboundDir + file.name;
  // The size and time recorded are those of the very file digested. An
  // unattended load has just read the whole file and took its digest on the
  // way; it stands while the path still shows that size and time. Otherwise
  // one open gives all three.
  const FileDigest loaded = std::move(file.digest);
  file.digest = {};
  std::string digest;
  platform::FileStatus status;
  if (!loaded.sha256.empty() && loaded.path == path) {
    const auto now = platform::GetStatus(path);
    if (now && now->size == loaded.size &&
        static_cast<std::int64_t>(now->lastWrite) == loaded.lastWrite) {
      digest = loaded.sha256;
      status = *now;
    }
  }
  if (digest.empty() &&
      platform::Sha256HexOfFile(path, digest, &status) != platform::ReadStatus::Ok) {
    // Not readable now: its processor says why, and it stays waiting.
    Outcome outcome = kind.apply(run, file);
    FinishFile(run, kind, file, outcome);
    return outcome;
  }
  const FileIdentity identity{Info(kind.kind).name, file.name, status.size,
                              static_cast<std::int64_t>(status.lastWrite), digest};
  KeepJournalSmall(run, journal);
  JournalEvent earlier;
  switch (journal.Lookup(identity, earlier)) {
    case AppliedJournal::Past::Unreadable: {
      // What the journal holds is unknown: the file may have been applied
      // by a run that died before consuming it. Nothing is applied on a
      // guess.
      run.Problem("The store's journal [" + journal.PathText() +
                  "] cannot be read: " + journal.ReadError() + "\nNothing was applied.");
      Outcome waiting = Outcome::KeepWaiting("the store's journal cannot be read");
      FinishFile(run, kind, file, waiting);
      return waiting;
    }
    case AppliedJournal::Past::AppliedNotConsumed: {
      run.Notice(path +
                 " was applied by a run that ended before consuming it; it is finished now without "
                 "being applied again.");
      file.path = path;
      const std::string archive = NewestArchivePath(run, kind.archive, file);
      Outcome finished = Outcome::Applied(earlier.records, earlier.of);
      if (FinishFile(run, kind, file, finished, identity.digest)) {
        Record(run, journal, identity, {"consumed", earlier.records, earlier.of, archive, {}});
      }
      return finished;
    }
    case AppliedJournal::Past::Begun:
      run.Notice(path + " was being applied by a run that did not finish; it is applied again.");
      break;
    case AppliedJournal::Past::None:
      break;
  }
  // Nothing is applied that the journal does not know of.
  if (!Record(run, journal, identity, {"begin", 0, 0, {}, {}})) {
    Outcome waiting = Outcome::KeepWaiting("the store's journal could not be written");
    FinishFile(run, kind, file, waiting);
    return waiting;
  }
  Outcome outcome = kind.apply(run, file);
  Record(run, journal, identity,
         {EventOf(outcome), outcome.done, outcome.total, {}, outcome.reason});
  const std::string archive = NewestArchivePath(run, kind.archive, file);
  if (FinishFile(run, kind, file, outcome)) {
    Record(run, journal, identity, {"consumed", outcome.done, outcome.total, archive, {}});
  }
  return outcome;
}

}  // namespace vexilo
