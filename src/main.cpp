// vexilo-import: the store-side maintenance importer.
//
//   vexilo-import HOST            the dialog
//   vexilo-import HOST SWITCH...  an unattended run (FDN PRS EXE GIV FDS EXP PLM)
//
// The dialog is a program of its own, vexilo-import-window, which this one
// becomes (exec, same argument vector) once the command line is known to be
// usable: an unattended run, which a timer starts every few minutes, never
// loads Qt, and the dialog keeps this process's pid, streams, environment
// and exit status.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "ui/headless_view.h"
#include "ui/import_dlg.h"

#include "platform/system.h"

namespace {

void PrintUsage() {
  std::printf(
      "usage: vexilo-import [HOST] [FDN] [PRS] [EXE] [GIV] [FDS] [EXP] [PLM]\n"
      "\n"
      "Applies the maintenance files waiting in the store's Inbound directory.\n"
      "HOST names the POS host machine (3 to 31 characters); without kind\n"
      "switches the dialog opens, with them the waiting files of those kinds are\n"
      "applied unattended and the program ends.\n"
      "\n"
      "Exit status of an unattended run: 0 all applied, 1 the link was absent,\n"
      "a file was left waiting or an error was reported, 2 unusable command line.\n"
      "\n"
      "Environment: VEXILO_ROOT (default /var/lib/vexilo), VEXILO_COMPUTERNAME,\n"
      "VEXILO_TRACE (link trace on standard error), VEXILO_HOST_PORT (the link's\n"
      "port instead of 700).\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vexilo-import %s\n", VEXILO_VERSION);
    return 0;
  }

  const std::string text = vexilo::JoinArguments(argc, argv);
  const vexilo::CommandLine parsed = vexilo::ParseCommandLine(text);
  if (parsed.hostTooLong) {
    std::fprintf(stderr, "vexilo-import: host name \"%s\" is longer than %zu characters\n",
                 text.substr(0, text.find(' ')).c_str(), vexilo::kMaxHostNameLength);
    return 2;
  }

  if (parsed.anySwitch) {
    vexilo::HeadlessView view;
    vexilo::CImportDlg dialog(view, text);
    view.Attach(dialog.run().report);
    dialog.OnInitDialog();
    return view.Finish(dialog.UnattendedExitStatus());
  }

#ifdef VEXILO_HAVE_GUI
  const std::string error = vexilo::platform::ExecCompanion("vexilo-import-window", argv);
  std::fprintf(stderr, "vexilo-import: the window program vexilo-import-window cannot be started: %s\n",
               error.c_str());
  return 2;
#else
  std::fprintf(stderr, "vexilo-import: this build has no window; give a kind switch\n");
  return 2;
#endif
}
