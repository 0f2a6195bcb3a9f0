// Opening the host link: once, while the dialog initialises. A failed connect
// leaves the link absent for the whole run; the kinds that need it then do
// nothing.
#include "hostlink/connect.h"

#include <memory>

#include "hostlink/term_link.h"

namespace vexilo {

int ConnectHost(Run& run) {
  run.link.reset();

  LinkPtr link(new CTSock, LinkDeleter{[](CTSock* ended) { delete ended; }});
  if (!link->Create()) {
    run.MessageUnlessUnattended("Failed Socket Create()\n\rMessage 1104");
    return 0;
  }
  if (!link->Connect(run.state.hostName, run.state.hostPort)) {
    run.MessageUnlessUnattended("Failed Socket Connect()\n\rMessage 1106");
    return 0;
  }
  link->SetTerminalAddress(run.state.terminalAddress);
  run.link = std::move(link);
  return 1;
}

}  // namespace vexilo
