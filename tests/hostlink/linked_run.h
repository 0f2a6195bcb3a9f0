// A run with a recording view whose link is connected to a scripted host.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "app/store_paths.h"
#include "hostlink/connect.h"
#include "hostlink/scripted_host.h"
#include "hostlink/term_link.h"
#include "support/link_timings.h"
#include "support/recording_view.h"

namespace vexilo::testing {

struct LinkedRun {
  RecordingView view;
  vexilo::Run run{view};

  LinkedRun() { run.paths = ComputeStorePaths("STORE7", "STORE7"); }

  // The link waits as `timings` say: the program's unless told (a test of a
  // host that answers late or not at all gives the tests' short ones).
  void Connect(const ScriptedHost& host, const LinkTimings& timings = LinkTimings{}) {
    run.state.hostName = "127.0.0.1";
    run.state.hostPort = host.port();
    const ScopedHostLinkTimings scoped(timings);
    ASSERT_EQ(ConnectHost(run), 1);
  }
};

// The request frames of one command that the host has seen, once `n` came.
inline std::vector<SeenFrame> CommandFrames(const ScriptedHost& host, std::uint16_t command,
                                            std::size_t n = 0) {
  std::vector<SeenFrame> out;
  for (const SeenFrame& f : host.WaitForFrames(n)) {
    if (f.command == command) out.push_back(f);
  }
  return out;
}

// A host that answers every write with a header claiming 1033 body bytes and
// no body: the link refuses it (-1) and the next exchange starts clean.
inline HostAnswer RefusedWrite() { return HostAnswer{ReplyFrame("", 1033)}; }

}  // namespace vexilo::testing
