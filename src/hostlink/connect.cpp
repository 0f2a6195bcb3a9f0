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

}  // namespace

const LinkTimings& HostLinkTimings() { return hostLinkTimings; }

void SetHostLinkTimings(const LinkTimings& timings) { hostLinkTimings = timings; }

int ConnectHost(Run& run) {
  run.link.reset();

  LinkPtr link(new CTSock(hostLinkTimings), LinkDeleter{[](CTSock* ended) { delete ended; }});
  if (!link->Create()) {
    run.MessageUnlessUnattended("Failed Socket Create()\n\rMessage 1104");
    return 0;
  }
  if (!link->Connect(run.state.hostName, run.state.hostPort)) {
    // The operator is told where the link was to go.
    run.MessageUnlessUnattended("Failed Socket Connect()\n\rMessage 1106\n\n" +
                                LinkTarget(run.state));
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

}  // namespace vexilo
