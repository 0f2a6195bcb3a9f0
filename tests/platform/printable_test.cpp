// Bytes shown as text: printable ASCII as itself, the rest as a dot or an
// escape in the listing's own case.
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace vexilo::platform {
namespace {

TEST(PrintableText, ShowsOnlyPrintableAsciiAsItself) {
  const std::string bytes("a \"b\\~\x00\x1f\x7f\x80\xff", 11);
  struct Case {
    Unprintable shown;
    const char* alsoEscaped;
    const char* want;
  };
  const Case cases[] = {
      {Unprintable::Dot, "", "a \"b\\~....."},
      {Unprintable::HexLower, "\"\\", "a \\x22b\\x5c~\\x00\\x1f\\x7f\\x80\\xff"},
      {Unprintable::HexUpper, "\\", "a \"b\\x5C~\\x00\\x1F\\x7F\\x80\\xFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableText(bytes, c.shown, c.alsoEscaped), c.want) << c.want;
  }
}

}  // namespace
}  // namespace vexilo::platform
