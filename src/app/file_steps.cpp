/*
 * Wraps the platform copy, rename, atomic write and durable delete so that a failure reaches the
 * operator through Run::Message in one wording, and derives two texts callers need: the cause for
 * a file still being written and a file name from a path text. Each wrapper passes its platform
 * result and a description to Reported, which returns the result's truth.
 */
#include "app/file_steps.h"

#include <ctime>

#include "app/outcome.h"
#include "platform/atomic_write.h"
#include "platform/file_changes.h"
#include "platform/file_status.h"
#include "platform/op_result.h"

namespace vexilo {

namespace {

// On failure the description is framed as "Could not " + what + ": " + the result's error text.
// Because it goes through Run::Message, an unattended run also marks its report failed.
bool Reported(Run& run, const platform::OpResult& result, const std::string& what) {
  if (result) return true;
  run.Message("Could not " + what + ": " + result.error);
  return false;
}

}  // namespace

bool ReportedCopy(Run& run, const std::string& from, const std::string& to) {
  return Reported(run, platform::CopyFile(from, to), "copy [" + from + "] to [" + to + "]");
}

bool ReportedRename(Run& run, const std::string& from, const std::string& to) {
  return Reported(run, platform::RenameFile(from, to), "rename [" + from + "] to [" + to + "]");
}

bool ReportedWrite(Run& run, const std::string& path, std::string_view content) {
  return Reported(run, platform::WriteFileAtomically(path, content), "write [" + path + "]");
}

bool ReportedWrite(Run& run, const std::string& path, const platform::OpResult& committed) {
  return Reported(run, committed, "write [" + path + "]");
}

bool ReportedDelete(Run& run, const std::string& path) {
  return Reported(run, platform::DeleteFileDurably(path), "delete [" + path + "]");
}

std::string StillBeingWrittenCause(const std::string& path) {
  std::string cause = kStillBeingWritten;
  const auto status = platform::GetStatus(path);
  // A status that cannot be read leaves the plain cause. Only a last write later than this
  // machine's current time adds the clock note.
  if (status && status->lastWrite > std::time(nullptr)) {
    cause += "; its modification time lies ahead of this machine's clock (check the clocks)";
  }
  return cause;
}

std::string FileNameOf(const std::string& pathText) {
  // Only backslashes separate components. "C:\\POS\\hostchng.dat" gives "hostchng.dat", a path
  // with no backslash comes back whole, and one ending in a backslash gives an empty name.
  const std::size_t slash = pathText.find_last_of('\\');
  return slash == std::string::npos ? pathText : pathText.substr(slash + 1);
}

}  // namespace vexilo
