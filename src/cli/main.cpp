// vexilo-import: the store-side maintenance importer.
//
//   vexilo-import HOST            the dialog
//   vexilo-import HOST SWITCH...  an unattended run (FDN PRS EXE GIV FDS EXP PLM)
//   vexilo-import --status [HOST] what waits and what was applied, changing nothing
//   vexilo-import HOST SWITCH... --plan   what those files would change, changing nothing
//
// The dialog is a program of its own, vexilo-import-window, which this one
// becomes (exec, the same arguments less the options) once the command line
// is known to be usable: an unattended run, which a timer starts every few
// minutes, never loads Qt, and the dialog keeps this process's pid, streams,
// environment and exit status.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "cli/headless_view.h"
#include "cli/plan_output.h"
#include "cli/run_metrics.h"
#include "cli/store_status.h"
#include "control/import_dlg.h"
#include "platform/stop_signals.h"
#include "platform/system.h"

namespace {

void PrintUsage() {
  std::printf(
      "usage: vexilo-import [OPTION]... [HOST] [FDN] [PRS] [EXE] [GIV] [FDS] [EXP] [PLM]\n"
      "\n"
      "Applies the maintenance files waiting in the store's Inbound directory.\n"
      "HOST names the POS host machine (3 to 31 characters); without kind\n"
      "switches the dialog opens, with them the waiting files of those kinds are\n"
      "applied unattended and the program ends.\n"
      "\n"
      "Options (anywhere among the arguments):\n"
      "  -h, --help     this text\n"
      "  --version      the version\n"
      "  --status       per kind the files waiting, the newest archive file and\n"
      "                 the last journal event of the store HOST names; changes\n"
      "                 nothing and takes no lock\n"
      "  --plan         with kind switches: what applying the waiting files of\n"
      "                 those kinds would change, record by record, in the order\n"
      "                 an unattended run takes them; writes nothing anywhere and\n"
      "                 takes no lock\n"
      "  --json         an unattended run, --status or --plan prints JSON Lines\n"
      "                 on standard output\n"
      "\n"
      "Exit status of an unattended run: 0 all applied, 1 the link was absent,\n"
      "a file was left waiting or an error was reported, 2 unusable command line.\n"
      "SIGTERM or SIGINT: the file in hand is finished, no other is started, and\n"
      "the files left are reported as not taken (status 1; 0 when none was left).\n"
      "--status: 0, or 1 when the store cannot be reached.\n"
      "--plan: 0, or 1 when a file could not be read or the host could not be\n"
      "reached (the cause on standard error).\n"
      "\n"
      "Environment: VEXILO_ROOT (default /var/lib/vexilo), VEXILO_COMPUTERNAME,\n"
      "VEXILO_TRACE (link trace on standard error), VEXILO_HOST_PORT (the link's\n"
      "port instead of 700), VEXILO_LOCK_WAIT_MS (an unattended run's wait for\n"
      "the store's lock), VEXILO_METRICS_DIR (vexilo_import.prom written there\n"
      "after each unattended run), JOURNAL_STREAM (set by systemd: standard\n"
      "error lines carry their syslog priority).\n");
}

// An unattended run's metrics, when store IT asked for them. A failure to
// write them is said but changes nothing of the run.
void WriteMetrics(const vexilo::CImportDlg& dialog, const vexilo::CommandLine& parsed,
                  int exitStatus) {
  const char* directory = std::getenv("VEXILO_METRICS_DIR");
  if (directory == nullptr || *directory == '\0') return;
  vexilo::RunMetrics metrics;
  metrics.ended = std::time(nullptr);
  metrics.exitStatus = exitStatus;
  metrics.requested = parsed.requested;
  metrics.linkUp = dialog.LinkUp();
  std::string error;
  if (!vexilo::WriteRunMetrics(directory, metrics, dialog.run().report, error)) {
    std::fprintf(stderr, "vexilo-import: could not write the metrics into %s: %s\n", directory,
                 error.c_str());
  }
}

// A display the window can use: an X or Wayland session, or a platform of
// the window library's own named outright (offscreen for tests and pictures).
[[maybe_unused]] bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const vexilo::Options options = vexilo::TakeOptions(argc, argv);
  if (!options.unusable.empty()) {
    // Never taken for a host name: nothing is created for it.
    std::fprintf(stderr, "vexilo-import: unknown option \"%s\" (see vexilo-import --help)\n",
                 options.unusable.c_str());
    return 2;
  }
  if (options.help) {
    PrintUsage();
    return 0;
  }
  if (options.version) {
    std::printf("vexilo-import %s\n", VEXILO_VERSION);
    return 0;
  }

  const std::string text =
      vexilo::JoinArguments(static_cast<int>(options.rest.size()), options.rest.data());
  const vexilo::CommandLine parsed = vexilo::ParseCommandLine(text);
  if (parsed.hostTooLong) {
    std::fprintf(stderr, "vexilo-import: host name \"%s\" is longer than %zu characters\n",
                 text.substr(0, text.find(' ')).c_str(), vexilo::kMaxHostNameLength);
    return 2;
  }

  if (options.plan && (options.status || !parsed.anySwitch)) {
    std::fprintf(stderr, "vexilo-import: --plan needs kind switches%s (see vexilo-import --help)\n",
                 options.status ? " and no --status" : "");
    return 2;
  }
  if (options.status)
    return vexilo::PrintStoreStatus(parsed.hostName, options.json, stdout, stderr);
  if (options.plan) return vexilo::PrintPlan(parsed, options.json, stdout, stderr);

  if (parsed.anySwitch) {
    // A service stop or Ctrl-C lets the file in hand be finished: the run
    // starts no other, says what it left and ends.
    vexilo::platform::CatchStopSignals();
    vexilo::HeadlessView view(stderr, stdout, vexilo::OutputForStandardStreams(options.json));
    vexilo::CImportDlg dialog(view, text);
    view.Attach(dialog.run().report);
    dialog.OnInitDialog();
    const int status = view.Finish(dialog.UnattendedExitStatus());
    WriteMetrics(dialog, parsed, status);
    return status;
  }

#ifdef VEXILO_HAVE_GUI
  if (!HasDisplay()) {
    // The window library would abort without one; say what to do instead.
    std::fprintf(
        stderr,
        "vexilo-import: the dialog needs a display (DISPLAY or WAYLAND_DISPLAY is not set);\n"
        "give kind switches to run unattended, e.g. vexilo-import %s FDN GIV\n",
        parsed.hostName.empty() ? "HOST" : parsed.hostName.c_str());
    return 2;
  }
  std::vector<char*> arguments;
  for (const char* argument : options.rest) arguments.push_back(const_cast<char*>(argument));
  arguments.push_back(nullptr);
  const std::string error =
      vexilo::platform::ExecCompanion("vexilo-import-window", arguments.data());
  std::fprintf(stderr,
               "vexilo-import: the window program vexilo-import-window cannot be started: %s\n",
               error.c_str());
  return 2;
#else
  std::fprintf(stderr, "vexilo-import: this build has no window; give a kind switch\n");
  return 2;
#endif
}
