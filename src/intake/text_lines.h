// Line reading by the text-file rules of the maintenance files: a line feed
// ends a line, a carriage return right before it belongs to the line end, a
// lone carriage return stays in the line, a Ctrl-Z (0x1A) ends the file, and
// a last line without a line feed is still a line.
#pragma once

#include <string_view>
#include <vector>

namespace vexilo {

class TextLines {
 public:
  explicit TextLines(std::string_view content);
  // The next line without its line end; false at the end of the file.
  bool Next(std::string_view& line);

 private:
  std::string_view rest_;
};

std::vector<std::string_view> SplitTextLines(std::string_view content);

}  // namespace vexilo
