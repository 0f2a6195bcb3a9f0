// A processor that gives a file to a program whose work it cannot take back
// (the stock-posting tool) says so to the run before that program starts, so
// that the store's journal holds the hand-off first. A run that dies while the
// program works, or before the program's outcome is written, then leaves a
// hand-off without an outcome, and no later run gives the same file to the
// program again on its own: the file is held until an operator decides.
#pragma once

#include <string>

namespace vexilo {

class HandOffRecord {
 public:
  virtual ~HandOffRecord() = default;

  // Records that the file is handed off now. `unsettled` says, for an
  // operator, what the program may have done with it and where to look, in
  // case no outcome follows ("handed to X, and no outcome ...: check Y").
  // False when it could not be recorded: the file must not be handed off.
  virtual bool HandingOff(const std::string& unsettled) = 0;

  // The program ended without saying what it did (it was killed, or its own
  // record of the work failed half-way): no outcome is recorded, and the
  // file is held as one whose run died while the program worked.
  virtual void OutcomeUnknown() = 0;
};

}  // namespace vexilo
