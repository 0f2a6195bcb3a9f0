#include "intake/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexilo {
namespace {

using Lines = std::vector<std::string>;
struct LinesCase {
  std::string content;
  Lines want;
};

const std::vector<LinesCase>& LineCases() {
  static const std::vector<LinesCase> cases = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},        // a last line without a line feed
      {"a\r\nb\r\n", {"a", "b"}},  // CR before LF belongs to the line end
      {"a\rb\n", {"a\rb"}},        // a lone CR stays in the line
      {"a\r\r\n", {"a\r"}},        // only the CR right before the LF goes
      {"a\r", {"a\r"}},
      {"\n\nx\n", {"", "", "x"}},  // blank lines are lines
      {"a\nb\x1A"
       "c\nd\n",
       {"a", "b"}},  // Ctrl-Z ends the file
      {"\x1A"
       "a\n",
       {}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},  // other bytes pass through
      {"first line\r\nsecond\rline\r\n\r\nlast", {"first line", "second\rline", "", "last"}},
  };
  return cases;
}

TEST(TextLines, LineEndsAndEndOfFile) {
  for (const LinesCase& c : LineCases()) {
    Lines got;
    for (std::string_view line : SplitTextLines(c.content)) got.emplace_back(line);
    EXPECT_EQ(got, c.want) << "content: " << ::testing::PrintToString(c.content);
  }
}

// A file read in pieces gives the lines of the whole file, wherever the
// pieces are cut: through a CR LF, before a Ctrl-Z, byte by byte.
TEST(PieceLines, SameLinesWhereverThePiecesAreCut) {
  for (const LinesCase& c : LineCases()) {
    for (std::size_t pieceSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1000}}) {
      Lines got;
      PieceLines lines;
      const auto take = [&got](std::string_view line) { got.emplace_back(line); };
      for (std::size_t at = 0; at < c.content.size(); at += pieceSize) {
        lines.Feed(std::string_view(c.content).substr(at, pieceSize), take);
      }
      lines.Finish(take);
      EXPECT_EQ(got, c.want) << "content: " << ::testing::PrintToString(c.content) << ", pieces of "
                             << pieceSize;
    }
  }
}

}  // namespace
}  // namespace vexilo
