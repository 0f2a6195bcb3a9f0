// The readable form of stored host records, for pos-host --dump.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexilo {

// A readable description of a stored host record: its type, its key and, for
// PLU and GIV records, every field decoded; other records in hexadecimal.
std::string DescribeHostRecord(const std::uint8_t* record, std::size_t size);

}  // namespace vexilo
