// The store machine's settings file (/etc/default/vexilo-import): the
// service reads it through systemd and the desktop entry through the shell;
// a program typed by hand reads it here, so that `vexilo-import --status` or
// a run by hand works on the same store with the same settings.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vexilo {

// The settings file this build was installed with; VEXILO_SETTINGS_FILE
// names another one (empty: none).
std::string SettingsFilePath();

// The VEXILO_* assignments of a settings file's text, in order: NAME=VALUE
// lines as the shell and systemd's EnvironmentFile= both read them, the
// value bare (up to a blank) or in single or double quotes; an "export "
// before the name is allowed. Comments, blank lines, other names and lines
// of another form are passed over.
std::vector<std::pair<std::string, std::string>> ParseSettings(const std::string& text);

// Sets each VEXILO_* variable of the settings file that the environment does
// not set at all (one set to the empty string stays so). A missing file sets
// nothing and is no fault (a machine set up by hand may have none); a file
// that is there but cannot be read sets nothing either, and the returned
// text says which file and why, so that a command typed by hand does not
// quietly work on another store. Empty when all went well.
std::string TakeSettingsFile(const std::string& path);

}  // namespace vexilo
