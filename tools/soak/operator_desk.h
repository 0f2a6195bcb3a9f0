// The store's operator at the importer's window, for the one thing no
// unattended run does on its own: an FDS file that was handed to the stock
// tool by a run that then died is held until somebody who has read the
// tool's journal says whether it was posted. The operator here has read it
// (the soak counts the postings) and answers the window's questions: "Apply
// it again now?" when nothing of the file was posted, "applied already" when
// all of it was.
#pragma once

#include <string>
#include <vector>

namespace vexilo::soak {

struct DeskResult {
  bool done = false;  // the questions came as the window asks them, and were answered
  std::string said;   // what the window showed (questions, messages, the status line)
};

// Opens the dialog on the store the environment names (VEXILO_ROOT,
// VEXILO_COMPUTERNAME, host token `host`), selects FDS, clicks `name` in
// the Inbound list and accepts it, answering as `postedAlready` says.
DeskResult AcceptHeldFdsFile(const std::string& host, const std::string& name, bool postedAlready);

}  // namespace vexilo::soak
