// The file a click on a file row (or the unattended walk) chose, and what its
// load learned about it. The controller makes one per load and hands it to
// the kind's processor on Accept and then to the finishing step; nothing else
// keeps a copy, so what a processor and the finishing step see is what the
// load found.
#pragma once

#include <cstdint>
#include <string>

namespace vexilo {

// Which list the file came from.
enum class SourceMarker { None, Inbound, Archive };

// The SHA-256 of the file a load read, taken in the same pass so that the
// applied journal need not read the file again: the path read, how many
// bytes it held and the modification time of that same open. Empty when no
// load took it (the dialog digests a file only when Accept applies it).
struct FileDigest {
  std::string path;
  std::int64_t size = -1;
  std::int64_t lastWrite = 0;
  std::string sha256;
};

struct LoadedFile {
  SourceMarker marker = SourceMarker::None;
  // The file name as its row lists it; for the kinds whose detail list is a
  // one-row summary, the summary row's name when Accept begins.
  std::string name;
  // The path text the processor reads: Inbound or the kind's archive
  // directory, and the name.
  std::string path;
  // How much is ready to apply: the rows a reader read, 1 for a summary row;
  // Accept acts only when it is above 0. The PLU merge leaves in it the rows
  // whose record it sent.
  int records = 0;
  // Rows that went straight to their output file instead of into the detail
  // list: an unattended run shows no list.
  int unlistedRows = 0;
  FileDigest digest;
  // The load read the file to its end, whatever it held: a file with no
  // record in it is still a file that was looked at and can be finished.
  bool readWhole = false;
  // Why the file must stay where it is, when its load says so: it could not
  // be read (another process is still writing it), or a step of the load
  // that makes it safe elsewhere failed. The finishing step then keeps it
  // waiting whatever its processor did. Empty: not held.
  std::string heldBecause;

  bool FromInbound() const { return marker == SourceMarker::Inbound; }
  bool FromArchive() const { return marker == SourceMarker::Archive; }
  // A click named a list and found something to apply, or found a file that
  // must stay where it is.
  bool Loaded() const {
    return marker != SourceMarker::None && (records > 0 || !heldBecause.empty());
  }
};

}  // namespace vexilo
