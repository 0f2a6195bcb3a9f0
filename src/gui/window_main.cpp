// vexilo-import-window: the operator's dialog as a program of its own.
//
// vexilo-import becomes this program (exec, its own argument vector) when no
// kind switch is given, after it has answered --help and --version and
// refused an unusable host token; so this one only opens the dialog on the
// same command-line text. Kept apart so that only the dialog loads Qt.
#include <string>

#include "app/command_line.h"
#include "gui/run_window.h"

int main(int argc, char** argv) {
  return vexilo::RunWindow(argc, argv, vexilo::JoinArguments(argc, argv));
}
