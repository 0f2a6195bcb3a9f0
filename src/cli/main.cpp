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
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "cli/headless_view.h"
#include "cli/plan_output.h"
#include "cli/run_metrics.h"
#include "cli/settings_file.h"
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
      "Settings: VEXILO_* variables the environment does not set are taken from\n"
      "%s (VEXILO_SETTINGS_FILE names another file);\n"
      "--status without HOST uses VEXILO_HOST from there.\n"
      "\n"
      "Environment: VEXILO_ROOT (default /var/lib/vexilo), VEXILO_COMPUTERNAME,\n"
      "VEXILO_TRACE (link trace on standard error), VEXILO_HOST_PORT (the link's\n"
      "port instead of 700), VEXILO_LOCK_WAIT_MS (an unattended run's wait for\n"
      "the store's lock), VEXILO_METRICS_DIR (vexilo_import.prom written there\n"
      "after each unattended run), JOURNAL_STREAM (set by systemd: standard\n"
      "error lines carry their syslog priority).\n",
      vexilo::SettingsFilePath().c_str());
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
    vexilo::PrintError(stderr, std::string("vexilo-import: could not write the metrics into ") +
                                   directory + ": " + error);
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
  // The store tree is shared through its group (the service's account, the
  // operators, a transfer daemon): whatever a run makes, and whatever the
  // stock tool it starts makes, stays writable for the group, whatever
  // umask the shell that typed the command has.
  ::umask(::umask(0) & ~mode_t{0070});
  // Typed by hand, the program works on the store the machine is set up for.
  if (const std::string unread = vexilo::TakeSettingsFile(vexilo::SettingsFilePath());
      !unread.empty()) {
    vexilo::PrintWarning(stderr, unread);
  }

  const vexilo::Options options = vexilo::TakeOptions(argc, argv);
  if (!options.unusable.empty()) {
    // Never taken for a host name: nothing is created for it.
    vexilo::PrintError(stderr, "vexilo-import: unknown option \"" + options.unusable +
                                   "\" (see vexilo-import --help)");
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
    vexilo::PrintError(stderr, "vexilo-import: host name \"" + text.substr(0, text.find(' ')) +
                                   "\" is longer than " +
                                   std::to_string(vexilo::kMaxHostNameLength) + " characters");
    return 2;
  }

  if (options.plan && (options.status || !parsed.anySwitch)) {
    vexilo::PrintError(stderr, std::string("vexilo-import: --plan needs kind switches") +
                                   (options.status ? " and no --status" : "") +
                                   " (see vexilo-import --help)");
    return 2;
  }
  if (options.status) {
    // Without a host: the store the machine is set up for (an empty
    // VEXILO_HOST, like an empty host, means this machine).
    const char* configured = std::getenv("VEXILO_HOST");
    std::string host = parsed.hostName;
    if (host.empty() && configured != nullptr) {
      const vexilo::CommandLine named = vexilo::ParseCommandLine(configured);
      if (named.hostTooLong) {
        vexilo::PrintError(stderr, std::string("vexilo-import: VEXILO_HOST \"") + configured +
                                       "\" is longer than " +
                                       std::to_string(vexilo::kMaxHostNameLength) + " characters");
        return 2;
      }
      host = named.hostName;
    }
    return vexilo::PrintStoreStatus(host, options.json, stdout, stderr);
  }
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
    vexilo::PrintError(
        stderr,
        "vexilo-import: the dialog needs a display (DISPLAY or WAYLAND_DISPLAY is not set);\n"
        "give kind switches to run unattended, e.g. vexilo-import " +
            (parsed.hostName.empty() ? std::string("HOST") : parsed.hostName) + " FDN GIV");
    return 2;
  }
  std::vector<char*> arguments;
  for (const char* argument : options.rest) arguments.push_back(const_cast<char*>(argument));
  arguments.push_back(nullptr);
  const std::string error =
      vexilo::platform::ExecCompanion("vexilo-import-window", arguments.data());
  // Packaged, the window is a package of its own, which a store server
  // does without.
  vexilo::PrintError(
      stderr, "vexilo-import: the window program vexilo-import-window cannot be started: " + error +
                  "\n(a store machine without it has no dialog: install the package "
                  "vexilo-import-window, or give kind switches to run unattended)");
  return 2;
#else
  vexilo::PrintError(stderr, "vexilo-import: this build has no window; give a kind switch");
  return 2;
#endif
}
