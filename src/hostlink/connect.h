// Opening the host link, and telling whether it can carry an exchange.
#pragma once

#include <string>

#include "app/run.h"
#include "hostlink/term_link.h"

namespace vexilo {

// 1 when the link is up, 0 when it is not (messages only when interactive).
// The link waits as HostLinkTimings says.
int ConnectHost(Run& run);

// The timings of the links ConnectHost makes: the program's (LinkTimings'
// defaults) unless a test has set others in its process. Nothing in the
// program sets them, and nothing outside it (no variable, no option) can.
const LinkTimings& HostLinkTimings();
void SetHostLinkTimings(const LinkTimings& timings);

// Where the link goes: the host token, or 127.0.0.1 for this machine; and
// that with its port ("STORE7:700").
std::string LinkHost(const RunState& state);
std::string LinkTarget(const RunState& state);

// Why the run's link cannot carry an exchange now (kLinkAbsent, kLinkLost),
// or null when it can.
const char* LinkUnusable(const Run& run);

// The second paragraph of a message about records the host did not take from
// the file at `path`: where the link went, what became of it, what became of
// the file and what the operator does next.
std::string RecordsNotWrittenExplanation(const Run& run, const std::string& path);

}  // namespace vexilo
