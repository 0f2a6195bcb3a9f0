// File operations of a run that tell the operator when they fail: one
// message per failure, with the paths as the run names them and the system's
// error text, in one wording for every caller.
#pragma once

#include <string>
#include <string_view>

#include "app/run.h"
#include "platform/op_result.h"

namespace vexilo {

// "Could not copy [FROM] to [TO]: ERROR"; true when copied.
bool ReportedCopy(Run& run, const std::string& from, const std::string& to);
// "Could not rename [FROM] to [TO]: ERROR"; true when renamed.
bool ReportedRename(Run& run, const std::string& from, const std::string& to);
// "Could not write [PATH]: ERROR"; true when written whole.
bool ReportedWrite(Run& run, const std::string& path, std::string_view content);
// The same for a file written by an AtomicFileWriter: `committed` is what
// its Commit returned.
bool ReportedWrite(Run& run, const std::string& path, const platform::OpResult& committed);
// Deletes a consumed file, the deletion made durable before anything records
// it consumed; "Could not delete [PATH]: ERROR" when it failed. True when
// deleted.
bool ReportedDelete(Run& run, const std::string& path);

// Why a file another process may still be writing waits: "still being
// written", and when its modification time lies ahead of this machine's
// clock, that too, since a clock that runs ahead is for someone to mend.
std::string StillBeingWrittenCause(const std::string& path);

// The last component of a path text: what follows its last backslash.
std::string FileNameOf(const std::string& pathText);

}  // namespace vexilo
