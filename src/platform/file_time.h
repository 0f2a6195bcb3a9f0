// File times as the listings show them.
#pragma once

#include <ctime>
#include <string>

namespace vexilo::platform {

// Local time of a file time formatted with "%Y/%m/%d %H:%M:%S %a %b" in the
// C locale, e.g. "2003/03/14 09:05:07 Fri Mar".
std::string FormatFileTime(std::time_t time);

}  // namespace vexilo::platform
