// Linked into vexilo-import-test only: the importer's links wait as the
// tests' timings say (kTestLinkTimings) instead of the program's, and its
// journal is compacted at the tests' small size (journal_limits.h). Set
// before main runs; vexilo-import itself has no such file and no way to be
// told.
#include "output/journal_compaction.h"
#include "support/journal_limits.h"
#include "support/link_timings.h"

namespace {

[[maybe_unused]] const bool kTimingsSet = [] {
  vexilo::SetHostLinkTimings(vexilo::testing::kTestLinkTimings);
  vexilo::SetJournalCompactionLimits({vexilo::testing::kTestJournalCompactAt,
                                      vexilo::testing::kTestJournalFinishedKept,
                                      vexilo::testing::kTestOlderGenerationBytes});
  return true;
}();

}  // namespace
