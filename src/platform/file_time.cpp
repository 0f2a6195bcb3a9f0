// File times formatted as the listings show them: the local time, in the C
// locale whatever the process's locale, with a change of TZ noticed.
#include "platform/file_time.h"

#include <locale.h>
#include <time.h>

#include <cstdlib>

namespace vexilo::platform {

std::string FormatFileTime(std::time_t time) {
  static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // The zone is read once (a listing formats a time per row, and reading it
  // means a look at /etc/localtime each time), and again when TZ changes:
  // localtime_r alone would not see a new TZ.
  static bool zoneRead = false;
  static bool zoneTextSet = false;
  static std::string zoneText;
  const char* tz = std::getenv("TZ");
  const bool tzSet = tz != nullptr;
  if (!zoneRead || tzSet != zoneTextSet || (tzSet && zoneText != tz)) {
    ::tzset();
    zoneRead = true;
    zoneTextSet = tzSet;
    zoneText = tzSet ? tz : "";
  }
  struct tm local {};
  if (::localtime_r(&time, &local) == nullptr) return std::string();
  char buffer[64];
  const std::size_t length =
      ::strftime_l(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S %a %b", &local, cLocale);
  return std::string(buffer, length);
}

}  // namespace vexilo::platform
