// The metrics of the last unattended run, for the node exporter's textfile
// collector: VEXILO_METRICS_DIR/vexilo_import.prom, replaced whole after
// every run so that a scrape never reads half a file.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>

#include "app/kinds.h"
#include "app/run_report.h"

namespace vexilo {

inline constexpr const char* kMetricsFileName = "vexilo_import.prom";

struct RunMetrics {
  std::time_t ended = 0;
  int exitStatus = 0;
  std::array<bool, kKindCount> requested{};
  std::optional<bool> linkUp;  // unknown when the run did not need the host
};

// The text of the file. `previous` is the file as the last run left it (may
// be empty): the time of the last success is kept from it when this run did
// not succeed.
std::string FormatRunMetrics(const RunMetrics& metrics, const RunReport& report,
                             const std::string& previous);

// Writes the file into `directory`; the system's error text when it cannot.
bool WriteRunMetrics(const std::string& directory, const RunMetrics& metrics,
                     const RunReport& report, std::string& error);

}  // namespace vexilo
