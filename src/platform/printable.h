// Bytes shown as text in listings and logs: printable ASCII (0x20 to 0x7E)
// stands for itself, every other byte is shown as a dot or as a \x escape, so
// a key or a record can be printed whatever it holds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vexilo::platform {

inline bool IsPrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }

// How a byte that is not shown as itself is written.
enum class Unprintable {
  Dot,       // "."
  HexLower,  // "\x1f"
  HexUpper,  // "\x1F"
};

// `bytes` with each byte outside printable ASCII, and each byte of
// `alsoEscaped` (the quote or the escape character of the listing), written as
// `shown` says.
inline std::string PrintableText(std::string_view bytes, Unprintable shown,
                                 std::string_view alsoEscaped = {}) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPrintableAscii(byte) && alsoEscaped.find(c) == std::string_view::npos) {
      out += c;
    } else if (shown == Unprintable::Dot) {
      out += '.';
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, shown == Unprintable::HexLower ? "\\x%02x" : "\\x%02X",
                    unsigned{byte});
      out += hex;
    }
  }
  return out;
}

}  // namespace vexilo::platform
