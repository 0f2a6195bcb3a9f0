// The journal's compaction limits in vexilo-import-test: small, so that a
// test compacts a journal it writes in a moment where the program waits for
// megabytes (tests/support/test_importer_timings.cpp sets them).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexilo::testing {

inline constexpr std::int64_t kTestJournalCompactAt = 32 * 1024;
inline constexpr std::size_t kTestJournalFinishedKept = 8;
inline constexpr std::int64_t kTestOlderGenerationBytes = 1024 * 1024;

}  // namespace vexilo::testing
