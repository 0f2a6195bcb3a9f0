// The tests' link timings: a short wait for a reply, so that a test of a host
// that does not answer (or answers late) spends half a second where the
// program spends 4.95 s, and proves the same things about it. Used in-process
// (a CTSock made with them, or ConnectHost under ScopedHostLinkTimings) and by
// vexilo-import-test, the importer built with them for the tests that run a
// program (tests/support/test_importer_timings.cpp).
#pragma once

#include "hostlink/connect.h"
#include "hostlink/term_link.h"

namespace vexilo::testing {

inline constexpr LinkTimings kTestLinkTimings{
    .waitBudgetMs = 500,
    // Inside the budget, as the program's is.
    .receiveTimeoutMs = 350,
    .sendTimeoutMs = 1000,
    .connectTimeoutMs = 2000,
};

// The test link's wait for a reply, in seconds.
inline constexpr double kTestWaitBudgetSeconds = kTestLinkTimings.waitBudgetMs / 1000.0;

// The importer built with kTestLinkTimings (a program of the build's bin
// directory, built only with the tests).
inline constexpr const char* kTestImporter = "vexilo-import-test";

// ConnectHost makes its links with `timings` for the life of the object,
// then with what it made them with before.
class ScopedHostLinkTimings {
 public:
  explicit ScopedHostLinkTimings(const LinkTimings& timings) : saved_(HostLinkTimings()) {
    SetHostLinkTimings(timings);
  }
  ~ScopedHostLinkTimings() { SetHostLinkTimings(saved_); }
  ScopedHostLinkTimings(const ScopedHostLinkTimings&) = delete;
  ScopedHostLinkTimings& operator=(const ScopedHostLinkTimings&) = delete;

 private:
  LinkTimings saved_;
};

}  // namespace vexilo::testing
