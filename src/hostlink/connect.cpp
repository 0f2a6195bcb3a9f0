// Opening the host link. An unattended run opens it once, when the first
// kind that needs it has a file to apply; the dialog opens it at start-up and
// again on an Accept that needs it while it is absent or lost.
#include "hostlink/connect.h"

#include <memory>

#include "app/outcome.h"
#include "hostlink/term_link.h"

namespace vexilo {

namespace {

// Constant-initialised: set before any test's static initialiser can run.
constinit LinkTimings hostLinkTimings{};

// Refused: the machine is there and nothing listens. Anything else (no
// route, no answer, an unknown name): the machine or the way to it.
std::string ConnectFailureExplanation(const RunState& state, const std::string& error) {
  const std::string why = error.empty() ? "no answer" : error;
  const bool refused = why.find("refused") != std::string::npos;
  return "The POS host " + LinkHost(state) + " did not take the connection on port " +
         std::to_string(state.hostPort) + ": " + why + ".\n" +
         (refused ? "Start the POS host's terminal service"
                  : "Check that the POS host is switched on and its network cable is in") +
         ", then press Accept: the link is tried again.";
}

}  // namespace

const LinkTimings& HostLinkTimings() { return hostLinkTimings; }

void SetHostLinkTimings(const LinkTimings& timings) { hostLinkTimings = timings; }

int ConnectHost(Run& run) {
  run.link.reset();

  LinkPtr link(new CTSock(hostLinkTimings), LinkDeleter{[](CTSock* ended) { delete ended; }});
  if (!link->Create()) {
    run.MessageUnlessUnattended(
        "Failed Socket Create()\n\rMessage 1104",
        "The system gave no network socket: " + link->LastError() +
            ".\nStart the importer again; if this comes back, see journalctl -u vexilo-import.");
    return 0;
  }
  if (!link->Connect(run.state.hostName, run.state.hostPort)) {
    // The operator is told where the link was to go.
    run.MessageUnlessUnattended(
        "Failed Socket Connect()\n\rMessage 1106\n\n" + LinkTarget(run.state),
        ConnectFailureExplanation(run.state, link->LastError()));
    return 0;
  }
  link->SetTerminalAddress(run.state.terminalAddress);
  run.link = std::move(link);
  return 1;
}

std::string LinkHost(const RunState& state) {
  return state.hostName.empty() ? "127.0.0.1" : state.hostName;
}

std::string LinkTarget(const RunState& state) {
  return LinkHost(state) + ":" + std::to_string(state.hostPort);
}

const char* LinkUnusable(const Run& run) {
  if (!run.link) return kLinkAbsent;
  if (run.link->Lost()) return kLinkLost;
  return nullptr;
}

std::string RecordsNotWrittenExplanation(const Run& run, const std::string& path) {
  const bool lost = run.link && run.link->Lost();
  return std::string(lost ? "The host link to " : "The POS host at ") + LinkTarget(run.state) +
         (lost ? " was lost" : " did not answer for those records") + "; the file " + path +
         " stays waiting and is sent again whole.\nCheck that the POS host is running and "
         "reachable, then press Accept again.";
}

}  // namespace vexilo
