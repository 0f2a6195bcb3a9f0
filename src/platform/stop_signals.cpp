#include "platform/stop_signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t stopSignal = 0;

}  // namespace

// A plain C function, as a signal handler must be: it notes the first
// signal and does nothing else.
extern "C" {
static void NoteStopSignal(int signal) {
  if (stopSignal == 0) stopSignal = signal;
}
}

namespace vexilo::platform {

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  struct sigaction previous {};
  if (::sigaction(SIGINT, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  ::sigaction(SIGINT, &action, nullptr);
}

int StopSignal() { return stopSignal; }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "a signal";
  }
}

}  // namespace vexilo::platform
