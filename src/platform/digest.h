// Content digests: SHA-256 from the nettle library, so that a file
// can be recognised again by what it holds, whatever its name or time.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_ops.h"

namespace vexilo::platform {

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

// SHA-256 of a maintenance file, read as ReadWholeFile reads it but never
// held whole. `digest` is empty unless the result is Ok; `opened`, when
// given, then holds the size and time of the very file digested.
ReadStatus Sha256HexOfFile(std::string_view pathText, std::string& digest, FileStatus* opened = nullptr);

}  // namespace vexilo::platform
