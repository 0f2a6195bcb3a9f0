// Names and texts compared without regard to case, as Windows compares file
// names: single bytes, ASCII letters folded to lower case, other bytes by value.
#pragma once

#include <algorithm>
#include <string_view>

namespace vexilo::platform {

inline char FoldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Negative, 0 or positive as `a` sorts before, with or after `b`; a text that
// is a prefix of the other sorts first.
inline int CompareIgnoringCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d =
        static_cast<unsigned char>(FoldCase(a[i])) - static_cast<unsigned char>(FoldCase(b[i]));
    if (d != 0) return d;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareIgnoringCase(a, b) == 0;
}

}  // namespace vexilo::platform
