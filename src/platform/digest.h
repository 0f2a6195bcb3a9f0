// Content digests: SHA-256 from the nettle library, so that a file
// can be recognised again by what it holds, whatever its name or time.
#pragma once

#include <string>
#include <string_view>

namespace vexilo::platform {

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace vexilo::platform
