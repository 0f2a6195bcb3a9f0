// File times as the listings show them.
#include "platform/file_time.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace vexilo::platform {
namespace {

using vexilo::testing::ScopedEnv;

TEST(FormatFileTime, UsesLocalTimeAndEnglishNames) {
  const ScopedEnv tz("TZ", "UTC");
  EXPECT_EQ(FormatFileTime(1047632707), "2003/03/14 09:05:07 Fri Mar");
  tz.Set("EST5");  // the zone is read again when TZ changes
  EXPECT_EQ(FormatFileTime(1047632707), "2003/03/14 04:05:07 Fri Mar");
}

}  // namespace
}  // namespace vexilo::platform
