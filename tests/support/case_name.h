// The name of one case of a value-parameterised test: GoogleTest and CTest
// take [A-Za-z0-9_] only, so every other character becomes '_'; an empty
// text is "Empty".
#pragma once

#include <string>
#include <string_view>

namespace vexilo::testing {

inline std::string CaseName(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (const char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    name += plain ? c : '_';
  }
  return name;
}

}  // namespace vexilo::testing
