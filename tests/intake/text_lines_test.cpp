#include "intake/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexilo {
namespace {

TEST(TextLines, LineEndsAndEndOfFile) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string content;
    Lines want;
  };
  const Case cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},                    // a last line without a line feed
      {"a\r\nb\r\n", {"a", "b"}},              // CR before LF belongs to the line end
      {"a\rb\n", {"a\rb"}},                    // a lone CR stays in the line
      {"a\r\r\n", {"a\r"}},                    // only the CR right before the LF goes
      {"a\r", {"a\r"}},
      {"\n\nx\n", {"", "", "x"}},              // blank lines are lines
      {"a\nb\x1A" "c\nd\n", {"a", "b"}},       // Ctrl-Z ends the file
      {"\x1A" "a\n", {}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},  // other bytes pass through
  };
  for (const Case& c : cases) {
    Lines got;
    for (std::string_view line : SplitTextLines(c.content)) got.emplace_back(line);
    EXPECT_EQ(got, c.want) << "content: " << ::testing::PrintToString(c.content);
  }
}

}  // namespace
}  // namespace vexilo
