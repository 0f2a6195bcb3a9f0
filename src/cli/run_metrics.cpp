/*
 * Builds the metrics file for the node exporter after an unattended run and writes it with mode
 * 0644. WriteRunMetrics first reads whatever file the last run left and hands it to
 * FormatRunMetrics, which carries the last-success time over from it when this run did not end
 * with status 0. Each gauge is written as HELP and TYPE lines followed by its samples. Per-kind
 * samples appear only for the kinds the run was asked for.
 */
#include "cli/run_metrics.h"

#include <fstream>
#include <sstream>

#include "platform/atomic_write.h"
#include "platform/op_result.h"

namespace vexilo {

namespace {

constexpr const char* kLastSuccess = "vexilo_import_last_success_timestamp_seconds";

void Gauge(std::ostringstream& out, const char* name, const char* help) {
  out << "# HELP " << name << ' ' << help << "\n# TYPE " << name << " gauge\n";
}

// The value of an unlabelled sample in a file written by this code.
std::optional<long long> SampleOf(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // rfind at position 0 is a prefix test, and the trailing space keeps a longer metric name with
    // the same start from matching. The first matching line decides: if its number does not parse,
    // the result is nullopt and later lines are not tried.
    if (line.rfind(name + ' ', 0) != 0) continue;
    try {
      return std::stoll(line.substr(name.size() + 1));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string FormatRunMetrics(const RunMetrics& metrics, const RunReport& report,
                             const std::string& previous) {
  std::ostringstream out;
  Gauge(out, "vexilo_import_last_run_timestamp_seconds", "When the last unattended run ended.");
  out << "vexilo_import_last_run_timestamp_seconds " << static_cast<long long>(metrics.ended)
      << '\n';

  // When there is neither a success now nor a readable earlier sample (for example, a first run
  // that failed), the gauge is left out entirely rather than written as 0.
  const std::optional<long long> lastSuccess = metrics.exitStatus == 0
                                                   ? std::optional<long long>(metrics.ended)
                                                   : SampleOf(previous, kLastSuccess);
  if (lastSuccess) {
    Gauge(out, kLastSuccess, "When the last unattended run that ended with status 0 ended.");
    out << kLastSuccess << ' ' << *lastSuccess << '\n';
  }

  Gauge(out, "vexilo_import_exit_status",
        "Exit status of the last unattended run (0 all applied).");
  out << "vexilo_import_exit_status " << metrics.exitStatus << '\n';

  // The array is zero-initialised, so a requested kind with nothing applied still shows 0. For
  // example, two applied files of one kind give that kind's sample a value of 2.
  std::array<int, kKindCount> applied{};
  for (const RunReport::AppliedFile& file : report.AppliedFiles())
    ++applied[static_cast<std::size_t>(Index(file.kind))];
  Gauge(out, "vexilo_import_files_applied",
        "Files of the kind applied by the last unattended run.");
  for (const KindInfo& kind : Kinds()) {
    const auto i = static_cast<std::size_t>(Index(kind.kind));
    // A kind that was not requested gets no sample at all, which is different from a sample of 0.
    if (metrics.requested[i])
      out << "vexilo_import_files_applied{kind=\"" << kind.name << "\"} " << applied[i] << '\n';
  }
  // A run that could not take the store's lock counted what waits all the
  // same: a backlog behind a run that never ends shows here.
  Gauge(out, "vexilo_import_files_waiting",
        "Files of the kind left in Inbound by the last unattended run, also when it could not "
        "take the store's lock.");
  for (const KindInfo& kind : Kinds()) {
    const auto i = static_cast<std::size_t>(Index(kind.kind));
    if (metrics.requested[i]) {
      out << "vexilo_import_files_waiting{kind=\"" << kind.name << "\"} "
          << report.WaitingByKind()[i] << '\n';
    }
  }
  // No sample is written when the run did not need the host, since the link state is then unknown.
  if (metrics.linkUp) {
    Gauge(out, "vexilo_import_link_up",
          "1 when the host link was up at the end of the last run that needed it.");
    out << "vexilo_import_link_up " << (*metrics.linkUp ? 1 : 0) << '\n';
  }
  return out.str();
}

bool WriteRunMetrics(const std::string& directory, const RunMetrics& metrics,
                     const RunReport& report, std::string& error) {
  const std::string path = directory + "/" + kMetricsFileName;
  std::string previous;
  // A missing or unreadable earlier file leaves `previous` empty. The only effect is that a failed
  // run then writes no last-success sample.
  if (std::ifstream in(path); in)
    previous.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Readable by every account: the node exporter reads it as its own.
  const platform::OpResult written =
      platform::WriteLocalFileAtomically(path, FormatRunMetrics(metrics, report, previous), 0644);
  if (!written) error = written.error;
  return written.ok;
}

}  // namespace vexilo
