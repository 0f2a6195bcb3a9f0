// Line reading by the text-file rules of the maintenance files: a line feed
// ends a line, a carriage return right before it belongs to the line end, a
// lone carriage return stays in the line, a Ctrl-Z (0x1A) ends the file, and
// a last line without a line feed is still a line.
#pragma once

#include <string>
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

// The same lines, from a file that comes in pieces: each complete line goes
// to the callback as soon as its line feed has come (as a view into the
// piece when it lies in one piece), the last line without a line feed at
// Finish.
class PieceLines {
 public:
  template <typename Callback>
  void Feed(std::string_view piece, Callback&& line) {
    if (ended_) return;
    const std::size_t ctrlZ = piece.find('\x1A');
    if (ctrlZ != std::string_view::npos) {
      piece = piece.substr(0, ctrlZ);
      ended_ = true;
    }
    for (std::size_t feed = piece.find('\n'); feed != std::string_view::npos;
         feed = piece.find('\n')) {
      if (pending_.empty()) {
        line(WithoutReturn(piece.substr(0, feed)));
      } else {
        pending_.append(piece.substr(0, feed));
        line(WithoutReturn(pending_));
        pending_.clear();
      }
      piece.remove_prefix(feed + 1);
    }
    pending_.append(piece);
  }

  template <typename Callback>
  void Finish(Callback&& line) {
    if (!pending_.empty()) line(std::string_view(pending_));
    pending_.clear();
  }

 private:
  static std::string_view WithoutReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }

  std::string pending_;  // the start of a line whose end is in a later piece
  bool ended_ = false;   // a Ctrl-Z ended the file
};

}  // namespace vexilo
