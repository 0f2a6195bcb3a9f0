// Linked into vexilo-import-test only: the importer's links wait as the
// tests' timings say (kTestLinkTimings) instead of the program's. Set before
// main runs; vexilo-import itself has no such file and no way to be told.
#include "support/link_timings.h"

namespace {

[[maybe_unused]] const bool kTimingsSet = [] {
  vexilo::SetHostLinkTimings(vexilo::testing::kTestLinkTimings);
  return true;
}();

}  // namespace
