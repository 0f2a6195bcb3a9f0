// One run of the importer: the run state, the store paths, the three lists,
// the host link and the view. The controller and every processor work on it.
#pragma once

#include <memory>

#include "app/run_report.h"
#include "app/run_state.h"
#include "app/sort_list_ctrl.h"
#include "app/store_paths.h"
#include "app/view.h"

namespace vexilo {

class CTSock;
class HandOffRecord;

// Dialog control ids of the three lists.
inline constexpr int kDetailListId = 1000;
inline constexpr int kArchiveListId = 1003;
inline constexpr int kInboundListId = 1004;

// Fixed local paths, whatever the store roots are.
inline constexpr const char* kHostChangePath = "C:\\POS\\hostchng.dat";
inline constexpr const char* kFdsHandOffPath = "C:\\POS\\FDS_Maintenance.csv";
inline constexpr const char* kFdsToolDirectory = "C:\\POS";

// The link is made and ended by the host-link layer; the run only owns it.
// The deleter comes with the link, so the run needs nothing of its type.
struct LinkDeleter {
  void (*destroy)(CTSock*) = nullptr;
  void operator()(CTSock* link) const {
    if (destroy != nullptr) destroy(link);
  }
};
using LinkPtr = std::unique_ptr<CTSock, LinkDeleter>;

struct Run {
  explicit Run(View& v);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  View& view;
  RunState state;
  StorePaths paths;
  CSortListCtrl detail{kDetailListId};
  CSortListCtrl archive{kArchiveListId};
  CSortListCtrl inbound{kInboundListId};
  LinkPtr link;  // null while there is no link
  RunReport report;
  // Where a processor records a hand-off (hand_off.h): set by the journal
  // step for the length of one apply of an Inbound file; null otherwise.
  HandOffRecord* handOff = nullptr;
  // The operator asked the work in hand to stop after its current record.
  // The processors that go record by record look at it between records;
  // only the window sets it, the controller clears it before each Accept.
  bool stopRequested = false;

  // A message box, and in an unattended run an error reported (exit status 1).
  void Message(const std::string& text);
  // The same message, and for an operator at the window a second paragraph
  // with its cause and the next step (`explanation`); an unattended run
  // says only `text`.
  void Message(const std::string& text, const std::string& explanation);
  void MessageUnlessUnattended(const std::string& text, const std::string& explanation);
  // A message box only when the run is not unattended (the messages an
  // unattended run keeps quiet); nothing otherwise.
  void MessageUnlessUnattended(const std::string& text);
  // Something the operator or store IT should know that is no failure: a
  // message box in the dialog, a line on standard error unattended.
  void Notice(const std::string& text) { view.ShowNotice(text); }
  // A failure that may be met again and again in one run (a listing that
  // fails): a message box in the dialog each time; in an unattended run one
  // cause, said once (exit status 1).
  void Problem(const std::string& text);
};

}  // namespace vexilo
