// Lines of a maintenance text file, as views into the file's content.
#include "intake/text_lines.h"

namespace vexilo {

namespace {
constexpr char kCtrlZ = '\x1A';
}

TextLines::TextLines(std::string_view content) : rest_(content.substr(0, content.find(kCtrlZ))) {}

bool TextLines::Next(std::string_view& line) {
  if (rest_.empty()) return false;
  const std::size_t feed = rest_.find('\n');
  if (feed == std::string_view::npos) {
    line = rest_;  // the last line, without a line feed
    rest_ = {};
    return true;
  }
  line = rest_.substr(0, feed);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  rest_.remove_prefix(feed + 1);
  return true;
}

std::vector<std::string_view> SplitTextLines(std::string_view content) {
  std::vector<std::string_view> lines;
  TextLines reader(content);
  std::string_view line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

}  // namespace vexilo
